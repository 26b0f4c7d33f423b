#ifndef QUORVALE_TESTING_REQUEST_STARTS_H_
#define QUORVALE_TESTING_REQUEST_STARTS_H_

#include <string>
#include <vector>

#include "web/fetch_tap.h"

// Records the start of every request a fetcher makes, as it times it, and
// counts the requests that have left it. Used on the fetcher's thread.
class RequestStarts : public FetchTap {
 public:
  struct Start {
    Clock::time_point at;
    std::string url;
  };

  void onRequestStarted(Clock::time_point at, const std::string& url) override { starts_.push_back({at, url}); }
  void onRequestLeft() override { ++left_; }

  const std::vector<Start>& starts() const { return starts_; }
  // Requests started that have not left the fetcher yet.
  size_t underWay() const { return starts_.size() - left_; }

 private:
  std::vector<Start> starts_;
  size_t left_ = 0;
};

#endif  // QUORVALE_TESTING_REQUEST_STARTS_H_
