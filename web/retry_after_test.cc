#include "web/retry_after.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RetryAfterTest, SecondsAndDates) {
  // Sun, 06 Nov 1994 08:49:37 GMT
  const std::time_t now = 784111777;
  struct Case {
    const char* value;
    std::optional<long> ms;
  };
  const std::vector<Case> cases = {
      {"0", 0},
      {"1", 1000},
      {" 120 \r\n", 120000},
      {"300", 300000},
      {"301", kMaxRetryWaitMs},
      {"99999999999999999999999", kMaxRetryWaitMs},
      {"Sun, 06 Nov 1994 08:49:47 GMT", 10000},
      {"Sunday, 06-Nov-94 08:49:47 GMT", 10000},
      {"Sun Nov  6 08:49:47 1994", 10000},
      {"Sun, 06 Nov 1994 08:49:37 GMT", 0},
      {"Sat, 05 Nov 1994 08:49:37 GMT", 0},
      {"Mon, 07 Nov 1994 08:49:37 GMT", kMaxRetryWaitMs},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(retryAfterMs(c.value, now), c.ms) << "'" << c.value << "'";
}

TEST(BackoffTest, DoublesFromTheFirstWaitWithUpToHalfAgainOfJitter) {
  struct Case {
    int retry;
    long firstMs;
    uint64_t draw;
    long ms;
  } cases[] = {
      {1, 1000, 0, 1000},
      {1, 1000, 500, 1500},
      {1, 1000, 501, 1000},  // jitter wraps at half
      {2, 1000, 0, 2000},
      {3, 60, 120, 360},
      {4, 60, 0, 480},
      {9, 1000, ~uint64_t{0}, 262870},
      {10, 1000, 0, kMaxRetryWaitMs},
      {100, 1000, 0, kMaxRetryWaitMs},
      {1, 0, 12345, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retry);
    EXPECT_EQ(backoffMs(c.retry, c.firstMs, c.draw), c.ms);
  }
}

}  // namespace
