/*
 * Plays the fetcher's part by handing made-up results to RobotsRequest::take, then looks at url()
 * when a redirect was followed and at answer() when the reading ended. The options for the real
 * fetch are checked on their own at the end.
 */
#include "web/robots_fetch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

FetchResult answered(int status, std::string location = "", std::string page = "") {
  FetchResult result;
  result.outcome = FetchOutcome::kAnswered;
  result.httpStatus = status;
  result.location = std::move(location);
  result.page = std::move(page);
  return result;
}

// RFC 9309, §2.3.1.2: redirects are followed, and what they reach obeyed.
TEST(RobotsRequestTest, FollowsEachKindOfRedirectToAnyOrigin) {
  // A bare "moved.txt" replaces the last segment of the path, and "//other.example/..." takes over
  // the scheme http. The 308 row points back at the same address and is still followed: no loop is
  // looked for, the count of redirects alone bounds it. The ftp row fails on its scheme, the 301
  // with no Location on its empty target, and 300, 304 and 200 on their status.
  const struct {
    int status;
    std::string location;
    std::optional<std::string> next;  // the redirect followed, if any
  } cases[] = {
      {301, "/moved/robots.txt", "http://site.example:8080/moved/robots.txt"},
      {302, "moved.txt", "http://site.example:8080/moved.txt"},
      {303, "https://central.example/robots.txt", "https://central.example/robots.txt"},
      {307, "//other.example/robots.txt", "http://other.example/robots.txt"},
      {308, "http://site.example:8080/robots.txt", "http://site.example:8080/robots.txt"},
      {300, "/moved/robots.txt", std::nullopt},
      {304, "/moved/robots.txt", std::nullopt},
      {301, "", std::nullopt},
      {301, "ftp://site.example/robots.txt", std::nullopt},
      {200, "/moved/robots.txt", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.location);
    // A new request for each row, since take() changes url_ and the count of redirects.
    RobotsRequest request("http://site.example:8080/robots.txt");
    EXPECT_EQ(request.take(answered(c.status, c.location, "User-agent: *\n")), c.next.has_value());
    if (c.next) {
      EXPECT_EQ(request.url(), *c.next);
    } else {
      EXPECT_EQ(request.answer().status, c.status);
      EXPECT_EQ(request.answer().body, "User-agent: *\n");
    }
  }
}

// §2.3.1.2: at least five in a row; more may count as unavailable.
TEST(RobotsRequestTest, FiveRedirectsInARowAndNoMore) {
  RobotsRequest request("http://site.example/robots.txt");
  for (int i = 1; i <= kMaxRobotsRedirects; ++i) {
    ASSERT_TRUE(request.take(answered(308, "/hop/" + std::to_string(i)))) << i;
  }
  EXPECT_EQ(request.url(), "http://site.example/hop/5");
  // The fifth hop raised the count to 5, so "redirects_ < kMaxRobotsRedirects" fails here although
  // the target is usable, and the 301 itself becomes the answer.
  EXPECT_FALSE(request.take(answered(301, "/hop/6")));
  // What it comes to counts as no robots.txt.
  RobotsGate gate;
  ASSERT_TRUE(RobotsGate::fromAnswer(request.answer(), "mirelt", &gate).ok());
  EXPECT_TRUE(gate.allowed("/anything"));
}

TEST(RobotsRequestTest, AnInterruptedRequestSaysSo) {
  FetchResult cancelled;
  cancelled.outcome = FetchOutcome::kCancelled;
  cancelled.error = "interrupted";
  RobotsRequest request("http://site.example/robots.txt");
  EXPECT_FALSE(request.take(std::move(cancelled)));
  EXPECT_TRUE(request.answer().interrupted);
  EXPECT_EQ(request.answer().status, -42);
}

// §2.5: at least 500 KiB are read; no more is downloaded.
TEST(RobotsRequestTest, IsFetchedUngatedUnfollowedAndCutAt500KiB) {
  const FetchOptions options = robotsTxtFetchOptions();
  EXPECT_TRUE(options.ungated);
  EXPECT_FALSE(options.followsRedirects);
  EXPECT_EQ(options.keepBytes, size_t{500} * 1024);
  // robotsTxtFetchOptions() leaves ahead and turn alone, so these two pin the defaults of
  // FetchOptions.
  EXPECT_FALSE(options.ahead);
  EXPECT_EQ(options.turn, 0u);
}

}  // namespace
