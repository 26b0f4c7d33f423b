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

}  // namespace
