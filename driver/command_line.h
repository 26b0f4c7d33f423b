#ifndef QUORVALE_DRIVER_COMMAND_LINE_H_
#define QUORVALE_DRIVER_COMMAND_LINE_H_

#include <cstdio>

#include "crawler/crawl_settings.h"
#include "driver/gather_watch.h"
#include "storage/file_system.h"

// Exit statuses of a run.
constexpr int kExitOk = 0;      // every option did its work
constexpr int kExitFailed = 1;  // an operation failed, or a crawl stopped on a page
constexpr int kExitUsage = 2;   // an argument that is no option, or a missing value
constexpr int kExitInterrupted = 130;

// Runs the options of argv[1..argc-1] strictly from left to right on one
// friend network and settings.web (which must be set), printing on out (and
// diagnostics on settings.errors), then the usage text when the command line
// was empty or held an argument that is no option. Returns the exit status.
// A first argument "--help" or "-h" only prints the usage text, and
// "--version" only the version; both return 0. Every -gather is watched by
// watch, if given; a checkpoint that failed makes the status 1. Files are
// read and written through fileSystem.
//
// Ctrl-C (settings.web->interrupt()) makes the status 130. Seen during or after a
// -gather, the rest of the command line runs without reading or crawling:
// every later -read and -gather only says on settings.errors that it does
// nothing. Seen during or after any other option, the run stops there: a
// -read under way is abandoned, the network as it was, and a save under way
// ends first.
int runCommandLine(int argc, const char* const* argv, std::FILE* out, const CrawlSettings& settings, GatherWatch* watch,
                   FileSystem& fileSystem);

// Prints the usage text.
void printUsage(std::FILE* out);

#endif  // QUORVALE_DRIVER_COMMAND_LINE_H_
