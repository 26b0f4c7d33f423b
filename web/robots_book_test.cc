/*
 * Runs a RobotsBook on a clock that the test moves by hand, and checks that what was recorded for
 * an origin, rules and a failed reading alike, is still given a minute before a day has passed and
 * no longer at the full day.
 */
#include "web/robots_book.h"

#include <gtest/gtest.h>

namespace {

// RFC 9309, §2.4: a robots.txt is kept no longer than a day.
TEST(RobotsBookTest, KeepsWhatEachOriginSaidForADay) {
  RobotsBook::Clock::time_point now = RobotsBook::Clock::now();
  // The lambda holds now by reference, so each += below moves the book's time without any waiting.
  RobotsBook book([&now] { return now; });
  EXPECT_EQ(book.fresh("http://a.example"), nullptr);
  RobotsGate gate;
  ASSERT_TRUE(RobotsGate::fromAnswer({200, "User-agent: *\nDisallow: /x\n", "", false}, "mirelt", &gate).ok());
  book.record("http://a.example", Status::Ok(), gate);
  book.record("http://b.example", Status::IOError("unreadable"), RobotsGate());
  now += std::chrono::hours(23) + std::chrono::minutes(59);
  ASSERT_NE(book.fresh("http://a.example"), nullptr);
  EXPECT_FALSE(book.fresh("http://a.example")->gate.allowed("/x"));
  ASSERT_NE(book.fresh("http://b.example"), nullptr);
  EXPECT_EQ(book.fresh("http://b.example")->decided.message(), "unreadable");
  EXPECT_EQ(book.fresh("http://c.example"), nullptr);
  // 23 h 59 min and this minute make exactly 24 h: the limit itself already counts as expired.
  now += std::chrono::minutes(1);
  EXPECT_EQ(book.fresh("http://a.example"), nullptr) << "due to be read again";
  book.record("http://a.example", Status::Ok(), RobotsGate());
  ASSERT_NE(book.fresh("http://a.example"), nullptr);
  EXPECT_TRUE(book.fresh("http://a.example")->gate.allowed("/x")) << "the new rules hold from then on";
}

}  // namespace
