#ifndef QUORVALE_WEB_FETCH_TAP_H_
#define QUORVALE_WEB_FETCH_TAP_H_

#include <chrono>
#include <string>

// Hears what the fetcher does with its requests: the seam through which a
// test sees inside it, as FileSystem is one for files. The crawl itself
// gives the fetcher none.
class FetchTap {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~FetchTap() = default;
  // A request for url starts, the fetcher taking `at` as its start: every
  // request, redirects and retries included.
  virtual void onRequestStarted(Clock::time_point at, const std::string& url) = 0;
  // A request left libcurl: answered, failed, abandoned at an interrupt or
  // cancelled with the fetch.
  virtual void onRequestLeft() = 0;
};

#endif  // QUORVALE_WEB_FETCH_TAP_H_
