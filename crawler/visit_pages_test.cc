#include "crawler/visit_pages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/scripted_site.h"

namespace {

using Cookies = std::vector<std::pair<std::string, std::string>>;

// The pages of one visit on a scripted site, with the bytes of every
// request kept and handed to the pages they belong to.
class VisitPagesTest : public ::testing::Test {
 protected:
  VisitPagesTest() {
    site_.answer("/a", "page a");
    site_.setCookie("/a", "seen=a");
    site_.redirect("/moved", "/a");
    fetcher().setExchangeSink([this](uint64_t fetch, TransferBytes bytes) {
      if (pages_ && !pages_->takeExchange(fetch, bytes)) ++exchangesOfNoPage_;
    });
  }
  ~VisitPagesTest() override { pages_.reset(); }

  PageFetcher& fetcher() { return site_.web().fetcher(); }
  std::string url(const std::string& target) { return site_.url() + target; }
  VisitPages& pages(int retries = 0) {
    site_.web().settings().retries = retries;
    site_.web().settings().backoffMs = 0;
    pages_.emplace(fetcher(), site_.web().cookies(), site_.web().settings(), 0);
    return *pages_;
  }
  // Takes target's page and runs the fetcher until it is handed over.
  VisitPages::Page take(const std::string& target, bool holdsCookies) {
    std::optional<VisitPages::Page> taken;
    pages_->take(url(target), holdsCookies, [&taken](VisitPages::Page page) { taken = std::move(page); });
    while (!taken) fetcher().run();
    return std::move(*taken);
  }
  // Runs the fetcher until it has started `requests` more requests and
  // every request started has left it.
  void runUntilAnswered(size_t requests) {
    const size_t until = site_.starts().starts().size() + requests;
    while (site_.starts().starts().size() < until || site_.starts().underWay() > 0) fetcher().run();
  }
  std::string jar() { return site_.web().cookies().cookieHeader(); }

  ScriptedSite site_;
  std::optional<VisitPages> pages_;
  int exchangesOfNoPage_ = 0;
};

// However the page was come by, the visit gets the same page: its result,
// its lines and its exchanges, and its cookies either held in the page or in
// the jar, but in the jar only once it is taken.
TEST_F(VisitPagesTest, APageAskedForAheadIsTheRequestOfItsTake) {
  struct Case {
    const char* name;
    bool askedAhead;
    bool arrivedBeforeTake;
    bool holdsCookies;
  };
  const Case cases[] = {
      {"asked now", false, false, false},
      {"asked now, cookies held", false, false, true},
      {"asked ahead, in before the take", true, true, false},
      {"asked ahead, in before the take, cookies held", true, true, true},
      {"asked ahead, taken under way", true, false, false},
      {"asked ahead, taken under way, cookies held", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site_.web().cookies() = CookieJar();
    VisitPages& visit = pages();
    if (c.askedAhead) {
      visit.askAhead(url("/moved"));
      EXPECT_EQ(visit.aheadCount(), 1u);
    }
    if (c.arrivedBeforeTake) runUntilAnswered(2);  // the redirect and its target
    EXPECT_EQ(jar(), "") << "no cookie before the page is taken";
    VisitPages::Page page = take("/moved", c.holdsCookies);
    EXPECT_EQ(page.result.outcome, FetchOutcome::kAnswered);
    EXPECT_EQ(page.result.page, "page a");
    EXPECT_EQ(page.lines, "  Opening: '" + url("/moved") + "' ... status 302\n  (Redirected)  Opening: '" + url("/a") +
                              "' ... status 200\n");
    ASSERT_EQ(page.exchanges.size(), 2u) << "one for each request";
    EXPECT_NE(page.exchanges[0].bytes.request.find("GET /moved "), std::string::npos);
    EXPECT_NE(page.exchanges[1].bytes.request.find("GET /a "), std::string::npos);
    // The copies count against the bound on page bytes while they are kept.
    size_t copied = 0;
    for (const HeldExchange& exchange : page.exchanges) {
      copied += exchange.bytes.request.size() + exchange.bytes.responseHead.size() + exchange.bytes.responseBody.size();
    }
    EXPECT_GE(fetcher().heldBytes(), copied);
    const Cookies held = c.holdsCookies ? Cookies{{"seen", "a"}} : Cookies{};
    EXPECT_EQ(page.cookies, held);
    EXPECT_EQ(jar(), c.holdsCookies ? "" : "seen=a");
    EXPECT_EQ(visit.aheadCount(), 0u);
    page = VisitPages::Page();
    EXPECT_EQ(fetcher().heldBytes(), 0u) << "every copy given back";
  }
  EXPECT_EQ(exchangesOfNoPage_, 0);
}

// A page asked for ahead that failed in a way that may pass is asked for
// again when it is taken, as the request made then would have been; with no
// retries allowed, its failure is the page.
TEST_F(VisitPagesTest, AFailureAskedForAheadIsRetriedWhenTakenAndRetriesAreAllowed) {
  int asked = 0;
  site_.answer("/flaky", ScriptedAnswer{503, "busy", [&asked] { ++asked; }});
  for (int retries : {0, 1}) {
    SCOPED_TRACE(retries);
    asked = 0;
    VisitPages& visit = pages(retries);
    visit.askAhead(url("/flaky"));
    runUntilAnswered(1);
    EXPECT_EQ(asked, 1);
    VisitPages::Page page = take("/flaky", false);
    EXPECT_EQ(asked, 1 + retries);
    EXPECT_EQ(page.result.httpStatus, 503);
    std::string lines;
    for (int i = 0; i <= retries; ++i) lines += "  Opening: '" + url("/flaky") + "' ... status 503\n";
    EXPECT_EQ(page.lines, lines);
    EXPECT_EQ(page.exchanges.size(), static_cast<size_t>(1 + retries));
  }
}

// A page asked for ahead and then dropped leaves nothing: no cookie, and no
// request at all when it had not started.
TEST_F(VisitPagesTest, DroppedPagesLeaveNoTrace) {
  site_.web().settings().connections = 1;
  site_.answer("/b", "page b");
  VisitPages& visit = pages();
  std::optional<VisitPages::Page> taken;
  visit.take(url("/b"), false, [&taken](VisitPages::Page page) { taken = std::move(page); });
  visit.askAhead(url("/a"));  // waits behind /b for the one connection
  visit.dropAhead();
  EXPECT_EQ(visit.aheadCount(), 0u);
  while (!taken) fetcher().run();
  runUntilAnswered(0);
  EXPECT_EQ(taken->result.page, "page b");
  EXPECT_EQ(site_.targets(), std::vector<std::string>{"/b"});

  visit.askAhead(url("/a"));
  runUntilAnswered(1);  // in, and never taken
  visit.dropAhead();
  pages_.reset();
  EXPECT_EQ(jar(), "");
}

// A page asked for ahead that the Ctrl-C ended is asked for anew when taken,
// and that request ends at once as the Ctrl-C ends every fetch.
TEST_F(VisitPagesTest, APageAskedForAheadThatTheInterruptEndedIsInterruptedWhenTaken) {
  site_.answer("/stalls", ScriptedAnswer{200, "never", [this] {
                                           site_.interrupt().request();
                                           site_.stall();
                                         }});
  VisitPages& visit = pages(1);
  visit.askAhead(url("/stalls"));
  VisitPages::Page page = take("/stalls", false);
  EXPECT_EQ(page.result.outcome, FetchOutcome::kCancelled);
  EXPECT_EQ(page.lines, "");
  EXPECT_EQ(site_.targets(), std::vector<std::string>{"/stalls"});
}

}  // namespace
