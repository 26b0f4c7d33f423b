#ifndef QUORVALE_WEB_REQUEST_LINES_H_
#define QUORVALE_WEB_REQUEST_LINES_H_

#include <curl/curl.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "web/fetch_rules.h"

// The words a fetch's requests leave: its console lines, its result's error, the names of its waits.
//
// Each function hands the console its pieces in the order the console
// shows them, one call a piece, so that what a crawl prints stays the same
// byte for byte whoever calls them.

// Where a fetch prints its progress: each call hands over the next piece of
// console text.
using ConsoleSink = std::function<void(std::string_view text)>;

// A sink that writes to file, which must stay open while the sink is used.
ConsoleSink fileConsole(std::FILE* file);

// Prints a library text on console followed by a line feed. A text of more
// than 19999 characters is cut to its first 19999. Returns the number of
// characters printed before the line feed.
int printLibraryText(const ConsoleSink& console, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The number the console shows after "status" for a request that timed out.
constexpr int kTimedOutStatus = -905;

// How a request ended, as its lines tell it.
struct RequestEnd {
  enum class Kind {
    kAnswered,        // an answer came, with status
    kTimedOut,        // it ran past timeoutMs
    kTooLarge,        // its page ran past maxPageBytes
    kEmptyReply,      // the connection closed or died before any answer
    kTransportError,  // no answer came: code, with libcurl's message in libraryText
    kInterrupted,     // abandoned at an interrupt
  };
  Kind kind = Kind::kAnswered;
  long status = 0;               // kAnswered: the HTTP status
  CURLcode code = CURLE_OK;      // kTransportError: libcurl's code
  const char* libraryText = "";  // kTransportError: libcurl's message of it; empty: libcurl's short text for code
  long timeoutMs = 0;            // kTimedOut: the time allowed
  size_t maxPageBytes = 0;       // kTooLarge: the most bytes a page may have
};

// Prints that the request for url starts; the lines of its end follow on
// the same line.
void printOpening(const ConsoleSink& console, const std::string& url);
// Prints the status of a request that ended, and what went wrong.
void printRequestEnd(const ConsoleSink& console, const RequestEnd& end);
// The error of a fetch that ended as its request did (FetchResult::error):
// why no page came; "" for an answer.
std::string endError(const RequestEnd& end);

// Prints, after the status of a 302 answer that was to be followed, why
// the fetch ends there: nothing for a redirect followed (kFollow) or one
// without a target. location is the answer's Location header, trimmed.
void printRedirectStep(const ConsoleSink& console, const RedirectStep& step, const std::string& location);
// The error of a fetch that ends at that step; "" for kFollow.
std::string redirectError(const RedirectStep& step);
// Prints that a redirect is followed, before the request for its target opens.
void printRedirectFollowed(const ConsoleSink& console);
// Prints that the redirect to url was not followed, for reason.
void printRedirectRefused(const ConsoleSink& console, const std::string& url, const std::string& reason);
// The error of a fetch that ends at a redirect to url not followed for reason.
std::string redirectRefusedError(const std::string& url, const std::string& reason);

// What names the wait for a retry of url: a page of the site is named by
// its path, url with siteOrigin taken off its front; any other by url.
std::string retryWaitName(std::string_view url, std::string_view siteOrigin);
// What names the wait for the least time between the starts of two requests.
constexpr std::string_view kDelayWaitName = "the delay between requests";

#endif  // QUORVALE_WEB_REQUEST_LINES_H_
