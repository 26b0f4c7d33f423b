#include "web/request_pace.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;
using Clock = RequestPace::Clock;

TEST(RequestPaceTest, CommonGapAndEachOriginsOwn) {
  const Clock::time_point t0 = Clock::now();
  RequestPace pace;
  EXPECT_EQ(pace.earliest("http://a", 100), Clock::time_point()) << "nothing started yet: at once";
  pace.started("http://a", t0);
  EXPECT_EQ(pace.earliest("http://a", 0), Clock::time_point());
  EXPECT_EQ(pace.earliest("http://b", 100), t0 + milliseconds(100));

  // A gap set after a start counts from that start: a robots.txt read
  // before the first page.
  pace.setOriginGap("http://a", 500);
  EXPECT_EQ(pace.originGap("http://a"), 500);
  EXPECT_EQ(pace.earliest("http://a", 100), t0 + milliseconds(500));
  EXPECT_EQ(pace.earliest("http://b", 100), t0 + milliseconds(100)) << "another origin keeps the common gap only";
  EXPECT_EQ(pace.earliest("http://a", 800), t0 + milliseconds(800)) << "the larger of the two";

  // The other origin's request moves the common gap, not a's own.
  pace.started("http://b", t0 + milliseconds(200));
  EXPECT_EQ(pace.earliest("http://a", 100), t0 + milliseconds(500));
  EXPECT_EQ(pace.earliest("http://a", 400), t0 + milliseconds(600));

  pace.setOriginGap("http://a", 0);
  EXPECT_EQ(pace.earliest("http://a", 0), Clock::time_point());
  EXPECT_EQ(pace.originGap("http://c"), 0);
}

}  // namespace
