#include "crawler/crawl_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/memory_stream.h"
#include "testing/scripted_site.h"

namespace {

std::string profileTarget(int id) { return "/user.jsp?id=" + std::to_string(id); }
std::string listingTarget(int id) { return "/friends.jsp?id=" + std::to_string(id) + "&start=0"; }

// Records the waits it hears of.
class WaitLog : public GatherObserver {
 public:
  void onVisitApplied(const FriendNetwork&, const GatherProgress&) override {}
  void onRequestFinished(const FriendNetwork&, const GatherProgress&) override {}
  void onGatherEnd(const FriendNetwork&, const GatherProgress&) override {}
  void onWaiting(const FriendNetwork&, const GatherProgress& progress, std::string_view what,
                 double secondsLeft) override {
    waits.push_back({std::string(what), secondsLeft, progress.visits});
  }

  struct Wait {
    std::string what;
    double secondsLeft;
    int64_t visits;
  };
  std::vector<Wait> waits;
};

// A scripted site of members 1 (friends 2, 3, 4), 2, 3 and 4, and a crawl of
// it from member 1 that keeps to its robots.txt.
class CrawlHooksTest : public testing::Test {
 protected:
  CrawlHooksTest() {
    settings_.console = console_.file();
    settings_.errors = errors_.file();
    settings_.web = &site_.web();
    settings_.robots = RobotsPolicy::kObey;
    settings_.onFailure = FailurePolicy::kSkip;
    member(1, {2, 3, 4});
    for (int id : {2, 3, 4}) member(id, {1});
    network_.start(1);
  }

  void member(int id, const std::vector<int>& friends) {
    site_.answer(profileTarget(id), profilePage("Name " + std::to_string(id), "Town"));
    site_.answer(listingTarget(id), friendsPage(friends));
  }

  bool wasAsked(const std::string& target) {
    const std::vector<std::string> targets = site_.targets();
    return std::find(targets.begin(), targets.end(), target) != targets.end();
  }

  ScriptedSite site_;
  MemoryStream console_;
  MemoryStream errors_;
  CrawlSettings settings_;
  FriendNetwork network_;
};

TEST_F(CrawlHooksTest, DisallowedPagesAreNeverAskedFor) {
  for (int connections : {1, 4}) {
    SCOPED_TRACE(connections);
    ScriptedSite site;
    settings_.web = &site.web();
    site.web().settings().connections = connections;
    site.answer("/robots.txt",
                "User-agent: otherbot\nDisallow: /\n\n"
                "User-agent: mirelt\nDisallow: /user.jsp?id=3$\nDisallow: /friends.jsp?id=4&\n");
    for (int id : {1, 2, 3, 4}) {
      site.answer(profileTarget(id), profilePage("Name " + std::to_string(id), "Town"));
      site.answer(listingTarget(id), friendsPage(id == 1 ? std::vector<int>{2, 3, 4} : std::vector<int>{1}));
    }
    FriendNetwork network;
    network.start(1);
    MemoryStream errors;
    settings_.errors = errors.file();

    GatherResult result = gather(network, -1, settings_);
    EXPECT_EQ(result.end, GatherEnd::kDone);
    EXPECT_EQ(result.unread, 2);
    const std::vector<std::string> targets = site.targets();
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(targets.front(), "/robots.txt");
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/robots.txt"), 1);
    for (const std::string& never : {profileTarget(3), listingTarget(4)}) {
      EXPECT_EQ(std::count(targets.begin(), targets.end(), never), 0) << never;
    }
    for (const std::string& read : {profileTarget(2), listingTarget(2), profileTarget(4)}) {
      EXPECT_EQ(std::count(targets.begin(), targets.end(), read), 1) << read;
    }
    EXPECT_EQ(errors.text(), "quorvale: skipped person 3: " + site.url() + profileTarget(3) +
                                 ": disallowed by the site's robots.txt\n"
                                 "quorvale: skipped person 4: " +
                                 site.url() + listingTarget(4) +
                                 ": disallowed by the site's robots.txt\n"
                                 "quorvale: 2 people could not be read; a later -gather tries again\n");
    EXPECT_EQ(network.friends(*network.findPerson(2)).size(), 1u);
    EXPECT_FALSE(network.findPerson(3)->detailsKnown());
    EXPECT_TRUE(network.friends(*network.findPerson(4)).empty());
  }
}

TEST_F(CrawlHooksTest, DisallowedPageStopsTheCrawlUnderTheStopPolicy) {
  site_.answer("/robots.txt", "User-agent: *\nDisallow: /user.jsp?id=2\n");
  settings_.onFailure = FailurePolicy::kStop;
  EXPECT_EQ(gather(network_, -1, settings_).end, GatherEnd::kPageFailed);
  EXPECT_EQ(errors_.text(), "quorvale: gather stopped at person 2: " + site_.url() + profileTarget(2) +
                                ": disallowed by the site's robots.txt\n");
  EXPECT_FALSE(wasAsked(profileTarget(2)));
  EXPECT_EQ(network_.friends(*network_.findPerson(1)).size(), 3u);
}

TEST_F(CrawlHooksTest, RedirectToADisallowedPageIsNotFollowed) {
  site_.answer("/robots.txt", "User-agent: *\nDisallow: /private/\n");
  site_.redirect(profileTarget(2), "/private/2");
  site_.redirect(profileTarget(3), "http://offsite.invalid/private/3");
  EXPECT_EQ(gather(network_, -1, settings_).end, GatherEnd::kDone);
  EXPECT_FALSE(wasAsked("/private/2"));
  EXPECT_NE(console_.text().find("  Redirect to '" + site_.url() +
                                 "/private/2' not followed: disallowed by the site's robots.txt\n"),
            std::string::npos)
      << console_.text();
  const std::string errors = errors_.text();
  EXPECT_EQ(errors.rfind("quorvale: skipped person 2: " + site_.url() + profileTarget(2) +
                             ": disallowed by the site's robots.txt\n",
                         0),
            0u)
      << errors;
  // Another site's pages are not the site's robots.txt's business: that
  // redirect is followed, and fails in its own way.
  EXPECT_EQ(errors.find("skipped person 3: " + site_.url() + profileTarget(3) + ": disallowed"), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("skipped person 3: "), std::string::npos) << errors;
}

TEST_F(CrawlHooksTest, WhatTheAnswerForRobotsTxtMeans) {
  const struct {
    const char* what;
    ScriptedAnswer answer;  // status 0: no answer is scripted, the site says 404
    GatherEnd end;
    std::string errors;
  } cases[] = {
      {"no robots.txt", {0, "", {}}, GatherEnd::kDone, ""},
      {"forbidden", {403, "User-agent: *\nDisallow: /\n", {}}, GatherEnd::kDone, ""},
      {"a server error",
       {503, "User-agent: *\nDisallow: /friends.jsp\n", {}},
       GatherEnd::kPageFailed,
       "robots.txt could not be read (status 503), so no page of the site may be fetched\n"},
      {"too many requests",
       {429, "", {}},
       GatherEnd::kPageFailed,
       "robots.txt could not be read (status 429), so no page of the site may be fetched\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedSite site;
    settings_.web = &site.web();
    if (c.answer.status != 0) site.answer("/robots.txt", c.answer);
    site.answer(profileTarget(1), profilePage("Name 1", "Town"));
    site.answer(listingTarget(1), friendsPage({}));
    FriendNetwork network;
    network.start(1);
    MemoryStream errors;
    settings_.errors = errors.file();

    EXPECT_EQ(gather(network, -1, settings_).end, c.end);
    if (c.end == GatherEnd::kDone) {
      EXPECT_EQ(site.targets(), (std::vector<std::string>{"/robots.txt", profileTarget(1), listingTarget(1)}));
      EXPECT_EQ(errors.text(), "");
    } else {
      EXPECT_EQ(site.targets(), (std::vector<std::string>{"/robots.txt"}));
      EXPECT_EQ(errors.text(), "quorvale: gather stopped: " + site.url() + "/robots.txt: " + c.errors);
    }
  }
}

TEST_F(CrawlHooksTest, UnreachableSiteStopsTheCrawlWithOneLine) {
  // A port that nothing listens on: the scripted site's own, once it is gone.
  std::string url;
  {
    ScriptedSite gone;
    url = gone.url();
  }
  ASSERT_TRUE(site_.web().root().set(url).ok());
  EXPECT_EQ(gather(network_, -1, settings_).end, GatherEnd::kPageFailed);
  const std::string errors = errors_.text();
  EXPECT_EQ(
      errors.rfind("quorvale: gather stopped: " + url + "/robots.txt: robots.txt could not be read (status -7, ", 0),
      0u)
      << errors;
  EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
  EXPECT_TRUE(site_.targets().empty());
}

TEST_F(CrawlHooksTest, InterruptWhileRobotsTxtIsReadVisitsNobody) {
  site_.answer("/robots.txt", ScriptedAnswer{200, "", [this] {
                                               site_.interrupt().request();
                                               site_.stall();
                                             }});
  EXPECT_EQ(gather(network_, -1, settings_).end, GatherEnd::kInterrupted);
  EXPECT_EQ(site_.targets(), (std::vector<std::string>{"/robots.txt"}));
  EXPECT_EQ(errors_.text(), "quorvale: interrupted; person 1 will be visited again by a later -gather\n");
  EXPECT_TRUE(network_.findPerson(1)->unprocessed());
}

TEST_F(CrawlHooksTest, IgnoringRobotsTxtNeverAsksForIt) {
  site_.answer("/robots.txt", "User-agent: *\nDisallow: /\n");
  settings_.robots = RobotsPolicy::kIgnore;
  EXPECT_EQ(gather(network_, -1, settings_).end, GatherEnd::kDone);
  EXPECT_FALSE(wasAsked("/robots.txt"));
  EXPECT_TRUE(wasAsked(listingTarget(4)));
  EXPECT_EQ(errors_.text(), "");
}

TEST_F(CrawlHooksTest, NobodyLeftToVisitReadsNoRobotsTxt) {
  FriendNetwork empty;
  EXPECT_EQ(gather(empty, 5, settings_).end, GatherEnd::kDone);
  EXPECT_TRUE(site_.targets().empty());
}

TEST_F(CrawlHooksTest, CrawlDelayRaisesTheDelayBetweenRequests) {
  const struct {
    long delayMs;
    std::string robotsTxt;
    long afterMs;
    std::string errors;
  } cases[] = {
      {0, "User-agent: *\nCrawl-delay: 0.02\n", 20,
       "quorvale: the site's robots.txt asks for 20 ms between requests\n"},
      {50, "User-agent: *\nCrawl-delay: 0.02\n", 50, ""},
      {0, "User-agent: otherbot\nCrawl-delay: 0.02\n", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.robotsTxt);
    ScriptedSite site;
    settings_.web = &site.web();
    site.web().settings().delayMs = c.delayMs;
    site.answer("/robots.txt", c.robotsTxt);
    site.answer(profileTarget(1), profilePage("Name 1", "Town"));
    site.answer(listingTarget(1), friendsPage({}));
    FriendNetwork network;
    network.start(1);
    MemoryStream errors;
    settings_.errors = errors.file();
    EXPECT_EQ(gather(network, -1, settings_).end, GatherEnd::kDone);
    EXPECT_EQ(site.web().settings().delayMs, c.afterMs);
    EXPECT_EQ(errors.text(), c.errors);
  }
}

TEST_F(CrawlHooksTest, ProductTokenComesFromTheUserAgentUnlessNamed) {
  const struct {
    std::string userAgent;
    std::string robotsAgent;
  } cases[] = {
      {"Researcher-Bot/0.1 (+mailto:me@example.org)", ""},
      // The agent of RFC 9309's example, whose first product is Mozilla.
      {"Mozilla/5.0 (compatible; Researcher-Bot/0.1; https://www.example.com/bot.html)", "RESEARCHER-bot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.userAgent);
    ScriptedSite site;
    settings_.web = &site.web();
    settings_.robotsAgent = c.robotsAgent;
    site.web().settings().userAgent = c.userAgent;
    site.answer("/robots.txt",
                "User-agent: mirelt\nUser-agent: Mozilla\nDisallow: /\n\n"
                "User-agent: researcher-bot\nDisallow: /friends.jsp?id=2&\n");
    for (int id : {1, 2, 3}) {
      site.answer(profileTarget(id), profilePage("Name " + std::to_string(id), "Town"));
      site.answer(listingTarget(id), friendsPage(id == 1 ? std::vector<int>{2, 3} : std::vector<int>{1}));
    }
    FriendNetwork network;
    network.start(1);
    EXPECT_EQ(gather(network, -1, settings_).end, GatherEnd::kDone);
    const std::vector<std::string> targets = site.targets();
    EXPECT_EQ(std::count(targets.begin(), targets.end(), listingTarget(2)), 0);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), listingTarget(3)), 1);
  }
}

TEST_F(CrawlHooksTest, ObserverHearsOfARetrysWait) {
  settings_.robots = RobotsPolicy::kIgnore;
  site_.web().settings().retries = 1;
  // The profile fails once, then reads.
  site_.answer(profileTarget(1),
               ScriptedAnswer{503, "busy", [this] { site_.answer(profileTarget(1), profilePage("Name 1", "Town")); }});
  WaitLog log;
  settings_.observer = &log;
  EXPECT_EQ(gather(network_, 1, settings_).end, GatherEnd::kDone);
  ASSERT_FALSE(log.waits.empty());
  for (const WaitLog::Wait& wait : log.waits) {
    EXPECT_EQ(wait.what, "retry of " + profileTarget(1));
    EXPECT_GT(wait.secondsLeft, 0);
    EXPECT_LE(wait.secondsLeft, 1.5);  // the first back-off: a second, up to half as long again
    EXPECT_EQ(wait.visits, 0);
  }
  const std::vector<std::string> targets = site_.targets();
  EXPECT_EQ(std::count(targets.begin(), targets.end(), profileTarget(1)), 2);
}

}  // namespace
