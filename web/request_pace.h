#ifndef QUORVALE_WEB_REQUEST_PACE_H_
#define QUORVALE_WEB_REQUEST_PACE_H_

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>

// When requests may start: each at least a common gap after the start of
// any request before it, and, to an origin that has a gap of its own (the
// Crawl-delay its robots.txt asks for), also at least that gap after the
// start of the request to that origin before it. Origins are named as
// robotsOriginOf gives them.
class RequestPace {
 public:
  using Clock = std::chrono::steady_clock;

  // From now on, requests to origin start at least ms apart; 0 takes the
  // origin's own gap away.
  void setOriginGap(const std::string& origin, long ms);
  // The gap of origin's own, 0 when it has none.
  long originGap(const std::string& origin) const;

  // The earliest moment a request to origin may start, when any two starts
  // must be at least commonGapMs apart.
  Clock::time_point earliest(const std::string& origin, long commonGapMs) const;

  // Notes that a request to origin started at `at`.
  void started(const std::string& origin, Clock::time_point at);

 private:
  struct Origin {
    long gapMs = 0;
    std::optional<Clock::time_point> lastStart;
  };

  std::optional<Clock::time_point> lastStart_;
  std::unordered_map<std::string, Origin> origins_;
  bool anyOriginGap_ = false;  // some origin has a gap of its own
};

#endif  // QUORVALE_WEB_REQUEST_PACE_H_
