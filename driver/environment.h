#ifndef QUORVALE_DRIVER_ENVIRONMENT_H_
#define QUORVALE_DRIVER_ENVIRONMENT_H_

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "crawler/crawl_settings.h"
#include "util/status.h"
#include "web/web_context.h"

// Looks up an environment variable: its value, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// Reads the variable called name, when set, as a whole decimal number from
// low to high (within 32 bits) into *value; what says what the number counts,
// for the message. Leaves *value as it was when the variable is not set.
Status readNumber(const EnvironmentLookup& lookup, const char* name, long low, long high, const char* what,
                  long* value);

// Applies the environment before the command line runs:
//   QUORVALE_SITE         the site to crawl; a -gather needs it
//   QUORVALE_EMAIL        the login address, as "-email" would give it
//   QUORVALE_PASSWORD     the password, as "-password" would give it
//   QUORVALE_TIMEOUT      seconds one request may take (default 90)
//   QUORVALE_CONNECTIONS  visits in flight and connections at once, 1 to 64 (default 1)
//   QUORVALE_DELAY_MS     least milliseconds between two requests' starts (default 0)
//   QUORVALE_RETRIES      further requests for a page that failed in passing (default 0)
//   QUORVALE_ON_FAILURE   "stop" (default) or "skip" past a page that cannot be read
//   QUORVALE_MAX_FRIENDS  the longest friends listing taken (default 1000000)
//   QUORVALE_USER_AGENT   the User-Agent header of every request
//   QUORVALE_CA_BUNDLE    a file of certificate authorities that https trusts instead of the system's
//   QUORVALE_ROBOTS       "ignore" (default) or "obey" the site's robots.txt
//   QUORVALE_ROBOTS_AGENT the product token that picks robots.txt's group (default: the User-Agent's first)
// Returns an error, having changed nothing further, at the first bad value.
// A login value that a cookie cannot carry as it is (a control character or
// a ';') is a bad value; its message names the kind of character, never the
// value.
Status applyEnvironment(const EnvironmentLookup& lookup, WebContext* web, CrawlSettings* settings);

// The web archive that a run which crawls writes (see archive/archive_files.h).
struct WarcSettings {
  // QUORVALE_WARC, the prefix of the archive's files, whenever it is set,
  // even empty: the command line's check of its files refuses a prefix that
  // no file can be named by.
  std::optional<std::string> prefix;
  long maxMegabytes = 1024;  // QUORVALE_WARC_MAX_MB: a file is closed once it holds this many
};

// Reads the archive's settings:
//   QUORVALE_WARC         the prefix of the archive's files (default none: no archive)
//   QUORVALE_WARC_MAX_MB  the megabytes at which a file is closed and the next begun (default 1024)
// Returns an error, having changed nothing, at a bad value.
Status readWarcSettings(const EnvironmentLookup& lookup, WarcSettings* warc);

// Prints, for --help, every setting that the environment gives a run (those
// above and the watch's of a -gather), each with its default and what it
// does.
void printSettings(std::FILE* out);

#endif  // QUORVALE_DRIVER_ENVIRONMENT_H_
