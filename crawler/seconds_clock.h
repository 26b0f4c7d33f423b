#ifndef QUORVALE_CRAWLER_SECONDS_CLOCK_H_
#define QUORVALE_CRAWLER_SECONDS_CLOCK_H_

#include <chrono>
#include <functional>

// Reads a clock that only goes forward, in seconds from any fixed moment;
// a test puts a fake in place.
using SecondsClock = std::function<double()>;

inline double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

#endif  // QUORVALE_CRAWLER_SECONDS_CLOCK_H_
