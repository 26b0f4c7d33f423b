#ifndef QUORVALE_DRIVER_COMMAND_LINE_H_
#define QUORVALE_DRIVER_COMMAND_LINE_H_

#include <cstdio>
#include <optional>
#include <string>

#include "crawler/crawl_settings.h"
#include "driver/gather_watch.h"
#include "storage/file_system.h"

// Exit statuses of a run.
constexpr int kExitOk = 0;      // every option did its work
constexpr int kExitFailed = 1;  // an operation failed, or a crawl stopped on a page
constexpr int kExitUsage = 2;   // a fault of the command line, or a bad setting
constexpr int kExitInterrupted = 130;

// What the check of a command line knows besides its arguments.
struct RunContext {
  bool siteGiven = false;                    // QUORVALE_SITE is set (there is no built-in site)
  std::string checkpointPath;                // QUORVALE_CHECKPOINT, or empty for none
  std::optional<std::string> archivePrefix;  // QUORVALE_WARC when set, even empty
  long archiveMaxMegabytes = 1024;           // QUORVALE_WARC_MAX_MB
};

// Checks the options of argv[1..argc-1] whole, then runs them strictly from
// left to right on one friend network and settings.web (which must be set),
// printing on out (and diagnostics on settings.errors). Returns the exit
// status.
//
// The check comes first: every argument must be an option with all its
// values, every number a whole 32-bit number, every login value one that a
// cookie can carry, every file name not empty, and a -gather needs a site
// given (context.siteGiven). At the first fault it prints one line naming
// it on settings.errors and the usage text on out, and returns kExitUsage
// having run nothing: no file is read or written and no request is sent.
// An empty command line prints the usage text and returns 0.
//
// Then the files: every output (-write, each export, and the checkpoint
// when a -gather runs) must have a folder that exists and can be written;
// the archive's prefix (when a -gather runs) must name files in a folder
// that exists (see checkArchivePrefix); a
// checkpoint that holds a crawl must be read (-read) before the first
// -gather, so that only the crawl it holds replaces it; and every output is
// claimed for the whole run, so that a second run that would write one of
// them is refused. A fault there prints its one line on settings.errors,
// and returns kExitUsage having run nothing.
//
// A first argument "--help" or "-h" only prints the usage text and the
// settings, and "--version" only the version; both return 0. Every -gather
// is watched by watch, if given; a checkpoint that failed makes the status 1.
// Files are read and written through fileSystem.
//
// A -read that fails stops the run there, so that no later option replaces
// a file with less than it held: the options after it do not run, and the
// status is 1.
//
// Ctrl-C (settings.web->interrupt()) makes the status 130. Seen during or after a
// -gather, the rest of the command line runs without reading or crawling:
// every later -read and -gather only says on settings.errors that it does
// nothing. Seen during or after any other option, the run stops there: a
// -read under way is abandoned, the network as it was, and a save under way
// ends first.
int runCommandLine(int argc, const char* const* argv, std::FILE* out, const CrawlSettings& settings, GatherWatch* watch,
                   FileSystem& fileSystem, const RunContext& context);

// Prints the usage text.
void printUsage(std::FILE* out);

#endif  // QUORVALE_DRIVER_COMMAND_LINE_H_
