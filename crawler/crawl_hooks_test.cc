#include "crawler/crawl_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "testing/memory_stream.h"
#include "testing/request_starts.h"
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

TEST_F(CrawlHooksTest, DisallowedPagesAreNeverAskedForAndTheirPeoplePassedOver) {
  for (FailurePolicy policy : {FailurePolicy::kStop, FailurePolicy::kSkip}) {
    for (int connections : {1, 4}) {
      SCOPED_TRACE(std::to_string(connections) + (policy == FailurePolicy::kStop ? " stop" : " skip"));
      ScriptedSite site;
      settings_.web = &site.web();
      settings_.onFailure = policy;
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
      EXPECT_EQ(result.unread, 0) << "a person passed over is no failed read";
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
      EXPECT_EQ(errors.text(), "quorvale: passed over person 3: " + site.url() + profileTarget(3) +
                                   ": disallowed by the site's robots.txt (Disallow: /user.jsp?id=3$)\n"
                                   "quorvale: passed over person 4: " +
                                   site.url() + listingTarget(4) +
                                   ": disallowed by the site's robots.txt (Disallow: /friends.jsp?id=4&)\n");
      // Those passed over keep no friend list, as the data file keeps
      // people to be visited; the profile read is kept, as for a failed read.
      EXPECT_EQ(network.friends(*network.findPerson(2)).size(), 1u);
      EXPECT_TRUE(network.friends(*network.findPerson(3)).empty());
      EXPECT_FALSE(network.findPerson(3)->detailsKnown());
      EXPECT_TRUE(network.friends(*network.findPerson(4)).empty());
      EXPECT_TRUE(network.findPerson(4)->detailsKnown());
    }
  }
}

TEST_F(CrawlHooksTest, RedirectToADisallowedPageIsNotFollowed) {
  site_.answer("/robots.txt", "User-agent: *\nDisallow: /private/\n");
  site_.redirect(profileTarget(2), "/private/2");
  EXPECT_EQ(gather(network_, -1, settings_).end, GatherEnd::kDone);
  EXPECT_FALSE(wasAsked("/private/2"));
  EXPECT_NE(
      console_.text().find("  Redirect to '" + site_.url() +
                           "/private/2' not followed: disallowed by the site's robots.txt (Disallow: /private/)\n"),
      std::string::npos)
      << console_.text();
  EXPECT_EQ(errors_.text(), "quorvale: passed over person 2: " + site_.url() + profileTarget(2) + ": redirected to " +
                                site_.url() +
                                "/private/2, disallowed by the site's robots.txt (Disallow: /private/)\n");
  EXPECT_TRUE(wasAsked(listingTarget(4)));
}

TEST_F(CrawlHooksTest, AnotherOriginsRobotsTxtIsReadBeforeItsFirstPage) {
  const struct {
    const char* what;
    ScriptedAnswer robotsTxt;  // of the other origin
    bool followed;             // the redirect to its page that robots.txt allows
  } cases[] = {
      {"its rules", {200, "User-agent: *\nDisallow: /private/\n", {}}, true},
      {"no robots.txt", {404, "", {}}, true},
      {"a robots.txt that cannot be read", {503, "User-agent: *\nDisallow:\n", {}}, false},
  };
  for (const auto& c : cases) {
    for (int connections : {1, 4}) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(connections));
      ScriptedSite site, other;
      settings_.web = &site.web();
      site.web().settings().connections = connections;
      site.answer("/robots.txt", "User-agent: *\nDisallow: /private/\nAllow: /private/3\n");
      other.answer("/robots.txt", c.robotsTxt);
      other.answer("/private/3", profilePage("Name 3", "Town"));
      for (int id : {1, 2, 3, 4}) {
        other.answer("/member/" + std::to_string(id), profilePage("Name " + std::to_string(id), "Town"));
        site.answer(listingTarget(id), friendsPage(id == 1 ? std::vector<int>{2, 3, 4} : std::vector<int>{}));
      }
      site.answer(profileTarget(1), profilePage("Name 1", "Town"));
      site.redirect(profileTarget(2), other.url() + "/member/2");
      site.redirect(profileTarget(3), other.url() + "/private/3");
      site.redirect(profileTarget(4), other.url() + "/member/4");
      FriendNetwork network;
      network.start(1);
      MemoryStream errors;
      settings_.errors = errors.file();

      EXPECT_EQ(gather(network, -1, settings_).end, GatherEnd::kDone);
      const std::vector<std::string> asked = other.targets();
      ASSERT_FALSE(asked.empty());
      EXPECT_EQ(asked.front(), "/robots.txt");
      EXPECT_EQ(std::count(asked.begin(), asked.end(), "/robots.txt"), 1) << "once a run";
      EXPECT_EQ(std::count(asked.begin(), asked.end(), "/private/3"), c.robotsTxt.status == 404 ? 1 : 0);
      EXPECT_EQ(std::count(asked.begin(), asked.end(), "/member/2"), c.followed ? 1 : 0);
      const std::string text = errors.text();
      if (c.robotsTxt.status == 200) {
        EXPECT_EQ(text, "quorvale: passed over person 3: " + site.url() + profileTarget(3) + ": redirected to " +
                            other.url() + "/private/3, disallowed by the robots.txt of " + other.url() +
                            " (Disallow: /private/)\n");
      } else if (c.robotsTxt.status == 503) {
        for (int id : {2, 3, 4}) {
          EXPECT_NE(text.find("quorvale: passed over person " + std::to_string(id) + ": " + site.url() +
                              profileTarget(id) + ": redirected to " + other.url()),
                    std::string::npos)
              << text;
        }
        EXPECT_NE(text.find(", robots.txt could not be read (status 503), so no page of " + other.url() +
                            " may be fetched\n"),
                  std::string::npos)
            << text;
      } else {
        EXPECT_EQ(text, "");
      }
      EXPECT_EQ(network.findPerson(2)->detailsKnown(), c.followed);
    }
  }
}

TEST_F(CrawlHooksTest, RobotsTxtIsWhereItsRedirectsLead) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, int>> hops;  // each redirect's target and status, in order
    bool obeyed;                                    // the rules at the end are kept to: no more than five redirects
    size_t asked;                                   // requests: for robots.txt, its redirects and the pages
  } cases[] = {
      {"301", {{"/moved/robots.txt", 301}}, true, 3},
      {"302", {{"/moved/robots.txt", 302}}, true, 3},
      {"303", {{"/moved/robots.txt", 303}}, true, 3},
      {"307", {{"/moved/robots.txt", 307}}, true, 3},
      {"308", {{"/moved/robots.txt", 308}}, true, 3},
      {"five in a row", {{"/1", 301}, {"/2", 308}, {"/3", 302}, {"/4", 307}, {"/moved/robots.txt", 303}}, true, 7},
      // The sixth is not followed: no rules, as for a robots.txt unavailable.
      {"six in a row",
       {{"/1", 301}, {"/2", 301}, {"/3", 301}, {"/4", 301}, {"/5", 301}, {"/moved/robots.txt", 301}},
       false,
       8},
      {"a loop, which ends at the limit", {{"/robots.txt", 301}}, false, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedSite site;
    settings_.web = &site.web();
    std::string from = "/robots.txt";
    for (const auto& [to, status] : c.hops) {
      site.redirect(from, to, status);
      from = to;
    }
    site.answer("/moved/robots.txt", "User-agent: *\nDisallow: /friends.jsp?id=1&\n");
    site.answer(profileTarget(1), profilePage("Name 1", "Town"));
    site.answer(listingTarget(1), friendsPage({}));
    FriendNetwork network;
    network.start(1);
    MemoryStream errors;
    settings_.errors = errors.file();
    EXPECT_EQ(gather(network, 1, settings_).end, GatherEnd::kDone);
    const std::vector<std::string> targets = site.targets();
    EXPECT_EQ(std::count(targets.begin(), targets.end(), listingTarget(1)), c.obeyed ? 0 : 1);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/moved/robots.txt"), c.obeyed ? 1 : 0);
    EXPECT_EQ(targets.size(), c.asked);
    EXPECT_EQ(errors.text().find("could not be read"), std::string::npos) << errors.text();
  }
}

TEST_F(CrawlHooksTest, RobotsTxtOfTheSiteMayLiveOnAnotherOrigin) {
  ScriptedSite central;
  central.answer("/robots.txt", "User-agent: *\nDisallow: /friends.jsp?id=2&\n");
  site_.redirect("/robots.txt", central.url() + "/robots.txt", 301);
  EXPECT_EQ(gather(network_, -1, settings_).end, GatherEnd::kDone);
  EXPECT_EQ(central.targets(), std::vector<std::string>{"/robots.txt"});
  EXPECT_FALSE(wasAsked(listingTarget(2)));
  EXPECT_TRUE(wasAsked(listingTarget(3)));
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

// The start of each request the fetcher makes, as its clock took it.
using Start = RequestStarts::Start;

// Whether the starts of the requests to urls starting with prefix lie at
// least gap apart, each from the one before it.
testing::AssertionResult spacedBy(const std::vector<Start>& starts, const std::string& prefix,
                                  std::chrono::milliseconds gap) {
  const Start* before = nullptr;
  for (const Start& start : starts) {
    if (!start.url.starts_with(prefix)) continue;
    if (before != nullptr && start.at - before->at < gap) {
      return testing::AssertionFailure()
             << start.url << " started "
             << std::chrono::duration_cast<std::chrono::microseconds>(start.at - before->at).count() << " us after "
             << before->url;
    }
    before = &start;
  }
  return testing::AssertionSuccess();
}

TEST_F(CrawlHooksTest, CrawlDelaySpacesTheRequestsFromTheFirstOn) {
  const struct {
    long delayMs;
    std::string robotsTxt;
    long gapMs;
    std::string errors;
  } cases[] = {
      {0, "User-agent: *\nCrawl-delay: 0.05\n", 50,
       "quorvale: the site's robots.txt asks for 50 ms between requests\n"},
      {80, "User-agent: *\nCrawl-delay: 0.05\n", 80, ""},
      {0, "User-agent: otherbot\nCrawl-delay: 0.05\n", 0, ""},
  };
  for (const auto& c : cases) {
    for (int connections : {1, 4}) {
      SCOPED_TRACE(c.robotsTxt + " at " + std::to_string(connections));
      ScriptedSite site;
      settings_.web = &site.web();
      site.web().settings().delayMs = c.delayMs;
      site.web().settings().connections = connections;
      const std::vector<Start>& starts = site.starts().starts();
      site.answer("/robots.txt", c.robotsTxt);
      for (int id : {1, 2, 3}) {
        site.answer(profileTarget(id), profilePage("Name " + std::to_string(id), "Town"));
        site.answer(listingTarget(id), friendsPage(id == 1 ? std::vector<int>{2, 3} : std::vector<int>{}));
      }
      FriendNetwork network;
      network.start(1);
      MemoryStream errors;
      settings_.errors = errors.file();
      EXPECT_EQ(gather(network, -1, settings_).end, GatherEnd::kDone);
      ASSERT_EQ(starts.size(), 7u) << "robots.txt, then each page once";
      EXPECT_EQ(starts.front().url, site.url() + "/robots.txt");
      EXPECT_TRUE(spacedBy(starts, site.url(), std::chrono::milliseconds(c.gapMs)));
      EXPECT_EQ(site.web().settings().delayMs, c.delayMs) << "the setting stays as it was";
      EXPECT_EQ(errors.text(), c.errors);
    }
  }
}

TEST_F(CrawlHooksTest, AnotherOriginsCrawlDelaySpacesItsOwnRequests) {
  ScriptedSite other;
  other.answer("/robots.txt", "User-agent: *\nCrawl-delay: 0.05\n");
  for (int id : {2, 3, 4}) {
    other.answer("/member/" + std::to_string(id), profilePage("Name " + std::to_string(id), "Town"));
    site_.redirect(profileTarget(id), other.url() + "/member/" + std::to_string(id));
  }
  site_.web().settings().connections = 4;
  const std::vector<Start>& starts = site_.starts().starts();
  EXPECT_EQ(gather(network_, -1, settings_).end, GatherEnd::kDone);
  EXPECT_EQ(other.targets().size(), 4u);
  EXPECT_TRUE(spacedBy(starts, other.url(), std::chrono::milliseconds(50)));
  EXPECT_EQ(errors_.text(), "");
}

TEST_F(CrawlHooksTest, RobotsTxtIsReadAgainOnceADayOld) {
  std::atomic<int> hours{0};
  const RobotsBook::Clock::time_point epoch = RobotsBook::Clock::now();
  site_.web().robotsBook().setClock([&hours, epoch] { return epoch + std::chrono::hours(hours.load()); });
  site_.answer("/robots.txt", "User-agent: *\nDisallow: /user.jsp?id=3\n");
  // A day goes by while person 2's profile is read, and robots.txt changes.
  site_.answer(profileTarget(2), ScriptedAnswer{200, profilePage("Name 2", "Town"), [this, &hours] {
                                                  hours += 24;
                                                  site_.answer("/robots.txt",
                                                               "User-agent: *\nDisallow: /user.jsp?id=4\n");
                                                }});
  site_.answer(profileTarget(3), profilePage("Name 3", "Town"));
  EXPECT_EQ(gather(network_, -1, settings_).end, GatherEnd::kDone);
  const std::vector<std::string> targets = site_.targets();
  EXPECT_EQ(targets, (std::vector<std::string>{"/robots.txt", profileTarget(1), listingTarget(1), profileTarget(2),
                                               listingTarget(2), "/robots.txt", profileTarget(3), listingTarget(3)}));
  EXPECT_EQ(errors_.text(), "quorvale: passed over person 4: " + site_.url() + profileTarget(4) +
                                ": disallowed by the site's robots.txt (Disallow: /user.jsp?id=4)\n");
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
