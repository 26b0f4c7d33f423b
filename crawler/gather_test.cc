#include "crawler/gather.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crawler/gather_observer.h"
#include "testing/memory_stream.h"
#include "testing/scripted_site.h"
#include "util/interrupt.h"

namespace {

// A scripted site of members, the network crawled from it, and what was
// printed.
class GatherTest : public testing::Test {
 protected:
  GatherTest() {
    settings_.console = console_.file();
    settings_.errors = errors_.file();
    settings_.web = &site_.web();
  }

  // Scripts an ordinary member with a one-page listing.
  void member(int id, const std::vector<int>& friends) {
    site_.answer(profileTarget(id), profilePage("Name " + std::to_string(id), "Town"));
    site_.answer(listingTarget(id, 0), friendsPage(friends));
  }
  static std::string profileTarget(int id) { return "/user.jsp?id=" + std::to_string(id); }
  static std::string listingTarget(int id, int start) {
    return "/friends.jsp?id=" + std::to_string(id) + "&start=" + std::to_string(start);
  }

  // The lines gather printed that are not fetch progress.
  std::vector<std::string> crawlLines() {
    std::vector<std::string> lines;
    std::string text = console_.text();
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      std::string line = text.substr(at, end - at);
      if (line.rfind("  Opening: ", 0) != 0) lines.push_back(line);
      at = end + 1;
    }
    return lines;
  }

  std::vector<int32_t> ids() const {
    std::vector<int32_t> result;
    for (const Person& person : network_.people()) result.push_back(person.id);
    return result;
  }

  ScriptedSite site_;
  MemoryStream console_;
  MemoryStream errors_;
  CrawlSettings settings_;
  FriendNetwork network_;
};

TEST_F(GatherTest, NothingToDo) {
  EXPECT_EQ(gather(network_, 0, settings_).end, GatherEnd::kDone);
  EXPECT_EQ(console_.text(), "");

  EXPECT_EQ(gather(network_, 3, settings_).end, GatherEnd::kDone);
  EXPECT_EQ(console_.text(), "(0 done, 3 left)\n");
  EXPECT_TRUE(site_.targets().empty());
}

TEST_F(GatherTest, OneVisitAddsTheFriendsOneHopOut) {
  member(1, {5, 7, 5, 1});
  network_.start(1);
  EXPECT_EQ(gather(network_, 1, settings_).end, GatherEnd::kDone);
  EXPECT_EQ(crawlLines(),
            (std::vector<std::string>{"(0 done, 1 left)", " Person 1: 'Name 1', 'Town'", " Person 1: 4 friends"}));
  EXPECT_EQ(ids(), (std::vector<int32_t>{1, 5, 7}));
  EXPECT_EQ(network_.findPerson(5)->hops, 1);
  EXPECT_EQ(network_.findPerson(7)->hops, 1);
  EXPECT_EQ(network_.hopCount(), 2);
  EXPECT_EQ(errors_.text(), "");
}

TEST_F(GatherTest, VisitsBreadthFirstAndKeepsKnownPeoplesHops) {
  member(1, {5, 7});
  member(5, {1, 8});
  member(7, {8, 9});
  member(8, {5});
  member(9, {1});
  network_.start(1);
  EXPECT_EQ(gather(network_, 3, settings_).end, GatherEnd::kDone);
  std::vector<std::string> lines = crawlLines();
  EXPECT_EQ(lines[3], "(1 done, 2 left)");
  EXPECT_EQ(lines[4], " Person 5: 'Name 5', 'Town'");
  EXPECT_EQ(lines[6], "(2 done, 1 left)");
  EXPECT_EQ(lines[7], " Person 7: 'Name 7', 'Town'");
  EXPECT_EQ(ids(), (std::vector<int32_t>{1, 5, 7, 8, 9}));
  EXPECT_EQ(network_.findPerson(1)->hops, 0);
  EXPECT_EQ(network_.findPerson(8)->hops, 2);

  // A later call goes on where this one stopped, until no one is left.
  EXPECT_EQ(gather(network_, -1, settings_).end, GatherEnd::kDone);
  EXPECT_EQ(crawlLines().back(), "(2 done, -3 left)");
  for (const Person& person : network_.people()) EXPECT_FALSE(person.unprocessed()) << person.id;
}

TEST_F(GatherTest, SuspendedMemberIsNotListedNorCounted) {
  site_.answer(profileTarget(1), "<div class=\"heading\">Account Suspended</div>\n");
  network_.start(1);
  EXPECT_EQ(gather(network_, 2, settings_).end, GatherEnd::kDone);
  EXPECT_EQ(crawlLines(), (std::vector<std::string>{"(0 done, 2 left)", "(0 done, 1 left)"}));
  EXPECT_EQ(network_.people()[0].type, 1);
  EXPECT_EQ(site_.targets(), std::vector<std::string>{profileTarget(1)});
}

TEST_F(GatherTest, MemberWithoutFriendsIsVisitedOnce) {
  member(1, {2, 3});
  member(2, {});
  member(3, {1});
  network_.start(1);
  EXPECT_EQ(gather(network_, 4, settings_).end, GatherEnd::kDone);
  EXPECT_EQ(crawlLines(),
            (std::vector<std::string>{"(0 done, 4 left)", " Person 1: 'Name 1', 'Town'", " Person 1: 2 friends",
                                      "(1 done, 3 left)", " Person 2: 'Name 2', 'Town'", " Person 2: 0 friends",
                                      "(2 done, 2 left)", " Person 3: 'Name 3', 'Town'", " Person 3: 1 friend",
                                      "(3 done, 1 left)"}));
  EXPECT_TRUE(network_.friends(network_.people()[1]).empty());
}

TEST_F(GatherTest, FailedProfileStopsAndTheSamePersonComesFirstNextTime) {
  member(1, {2});
  site_.answer(profileTarget(2), ScriptedAnswer{503, "busy", {}});
  network_.start(1);
  EXPECT_EQ(gather(network_, 10, settings_).end, GatherEnd::kPageFailed);
  EXPECT_EQ(crawlLines().back(), "(1 done, 9 left)");
  EXPECT_EQ(errors_.text(),
            "quorvale: gather stopped at person 2: " + site_.url() + profileTarget(2) + ": status 503\n");
  EXPECT_EQ(network_.name(*network_.findPerson(2)), "Unknown");

  member(2, {});
  EXPECT_EQ(gather(network_, 1, settings_).end, GatherEnd::kDone);
  EXPECT_EQ(network_.name(*network_.findPerson(2)), "Name 2");
}

TEST_F(GatherTest, ListingThatFailsPartWayIsReadAgainLater) {
  std::vector<int> firstPage;
  for (int id = 100; id < 140; ++id) firstPage.push_back(id);
  site_.answer(profileTarget(1), profilePage("One", "Town"));
  site_.answer(listingTarget(1, 0), friendsPage(firstPage));
  site_.answer(listingTarget(1, 40), ScriptedAnswer{500, "oops", {}});
  network_.start(1);
  EXPECT_EQ(gather(network_, 5, settings_).end, GatherEnd::kPageFailed);
  EXPECT_TRUE(network_.friends(network_.people()[0]).empty());
  EXPECT_EQ(network_.people().size(), 1u);
  EXPECT_NE(errors_.text().find(listingTarget(1, 40) + ": status 500"), std::string::npos);

  site_.answer(listingTarget(1, 40), friendsPage({140}));
  EXPECT_EQ(gather(network_, 1, settings_).end, GatherEnd::kDone);
  EXPECT_EQ(network_.friends(network_.people()[0]).size(), 41u);
  EXPECT_EQ(network_.people().size(), 42u);
}

TEST_F(GatherTest, SkipPolicyGoesPastAMemberWhosePagesFail) {
  member(1, {2, 3, 4});
  site_.answer(profileTarget(2), ScriptedAnswer{503, "busy", {}});
  site_.answer(profileTarget(3), profilePage("Three", "Town"));
  site_.answer(listingTarget(3, 0), ScriptedAnswer{500, "oops", {}});
  member(4, {1});
  settings_.onFailure = FailurePolicy::kSkip;
  network_.start(1);

  GatherResult result = gather(network_, 3, settings_);
  EXPECT_EQ(result.end, GatherEnd::kDone);
  EXPECT_EQ(result.unread, 2);
  // Each failed person uses one of the visits and is not counted as done.
  EXPECT_EQ(crawlLines(),
            (std::vector<std::string>{"(0 done, 3 left)", " Person 1: 'Name 1', 'Town'", " Person 1: 3 friends",
                                      "(1 done, 2 left)", "(1 done, 1 left)", " Person 3: 'Three', 'Town'"}));
  EXPECT_EQ(errors_.text(), "quorvale: skipped person 2: " + site_.url() + profileTarget(2) +
                                ": status 503\n"
                                "quorvale: skipped person 3: " +
                                site_.url() + listingTarget(3, 0) +
                                ": status 500\n"
                                "quorvale: 2 people could not be read; a later -gather tries again\n");
  // Not visited again in this run: the next visit is person 4.
  EXPECT_EQ(gather(network_, 1, settings_).unread, 0);
  EXPECT_EQ(crawlLines().back(), " Person 4: 1 friend");

  // The data file keeps them to be visited: a network read back from it
  // visits them again, and reads them once the site answers.
  FriendNetwork resumed;
  for (const Person& person : network_.people()) {
    resumed.addPerson(network_.fields(person));
    resumed.noteHops(person.hops);
  }
  EXPECT_TRUE(resumed.findPerson(2)->unprocessed());
  EXPECT_TRUE(resumed.findPerson(3)->unprocessed());
  member(2, {5});
  member(3, {});
  EXPECT_EQ(gather(resumed, -1, settings_).end, GatherEnd::kDone);
  EXPECT_EQ(resumed.friends(*resumed.findPerson(2)).size(), 1u);
  EXPECT_EQ(resumed.friends(*resumed.findPerson(2))[0], 5);
  EXPECT_NE(resumed.findPerson(5), nullptr);
}

TEST_F(GatherTest, InterruptAbandonsTheFetchAndRollsTheVisitBack) {
  member(1, {2});
  site_.answer(profileTarget(2), profilePage("Two", "Town"));
  site_.answer(listingTarget(2, 0), ScriptedAnswer{200, friendsPage({3}), [this] {
                                                     site_.interrupt().request();
                                                     site_.stall();
                                                   }});
  network_.start(1);
  EXPECT_EQ(gather(network_, 10, settings_).end, GatherEnd::kInterrupted);
  const Person* two = network_.findPerson(2);
  ASSERT_NE(two, nullptr);
  EXPECT_TRUE(two->unprocessed());
  EXPECT_EQ(network_.findPerson(3), nullptr);
  EXPECT_EQ(console_.text().find(" Person 2: 1 friend"), std::string::npos);
  EXPECT_EQ(errors_.text(), "quorvale: interrupted; person 2 will be visited again by a later -gather\n");

  // Nothing more is fetched once an interrupt was asked for.
  size_t fetched = site_.targets().size();
  EXPECT_EQ(gather(network_, 10, settings_).end, GatherEnd::kInterrupted);
  EXPECT_EQ(site_.targets().size(), fetched);
}

// Notes, as each page of a crawl is read, how many requests the fetcher has
// started by then since this was made.
class StartsWhenRead : public GatherObserver {
 public:
  explicit StartsWhenRead(const RequestStarts& starts) : starts_(starts), before_(starts.starts().size()) {}
  void onVisitApplied(const FriendNetwork&, const GatherProgress&) override {}
  void onRequestFinished(const FriendNetwork&, const GatherProgress&) override { seen.push_back(started()); }
  void onGatherEnd(const FriendNetwork&, const GatherProgress&) override {}

  // Requests started since this was made.
  size_t started() const { return starts_.starts().size() - before_; }

  std::vector<size_t> seen;  // requests started when each page had been read

 private:
  const RequestStarts& starts_;
  const size_t before_;
};

// A listing page that states the listing's length: its ids, and its place.
std::string statingPage(int first, int count, int of) {
  std::vector<int> ids;
  for (int id = first; id < first + count; ++id) ids.push_back(id);
  std::string page = friendsPage(ids);
  return page.insert(page.find("<a "), "<p>Showing " + std::to_string(first) + " - " +
                                           std::to_string(first + count - 1) + " of " + std::to_string(of) +
                                           " friends | next</p>\n");
}

// The request for a listing's next page goes out as soon as the page that
// states the listing goes on has arrived, before that page is read; one
// stating that the listing ends there asks for nothing more, and a polite
// crawl asks for each page only once it has read the one before.
TEST_F(GatherTest, TheNextListingPageIsAskedForBeforeThePageBeforeItIsRead) {
  site_.answer(profileTarget(1), profilePage("Name 1", "Town"));
  site_.answer(listingTarget(1, 0), statingPage(100, 40, 90));
  site_.answer(listingTarget(1, 40), statingPage(140, 40, 90));
  site_.answer(listingTarget(1, 80), statingPage(180, 10, 90));
  for (long delayMs : {0L, 1L}) {
    SCOPED_TRACE(delayMs);
    site_.web().settings().delayMs = delayMs;
    StartsWhenRead observer(site_.starts());
    settings_.observer = &observer;
    FriendNetwork network;
    network.start(1);
    ASSERT_EQ(gather(network, 1, settings_).end, GatherEnd::kDone);
    EXPECT_EQ(network.friends(*network.findPerson(1)).size(), 90u);
    // Read: the profile, then the three listing pages; each started then.
    const std::vector<size_t> early = {1, 3, 4, 4}, polite = {1, 2, 3, 4};
    EXPECT_EQ(observer.seen, delayMs == 0 ? early : polite);
    EXPECT_EQ(observer.started(), 4u) << "no page asked for twice, or beyond the listing";
  }
}

// With one connection, the request for the next visit's profile goes out
// as soon as the head's last listing page has arrived, before that page is
// read, when the crawl already knows who comes next; a polite crawl asks
// for it once the head has been applied.
TEST_F(GatherTest, TheNextProfileIsAskedForBeforeTheLastListingPageIsRead) {
  for (int id : {1, 2, 3}) site_.answer(profileTarget(id), profilePage("Name " + std::to_string(id), "Town"));
  site_.answer(listingTarget(1, 0), statingPage(2, 3, 3));
  site_.answer(listingTarget(2, 0), statingPage(10, 2, 2));
  site_.answer(listingTarget(3, 0), statingPage(20, 1, 1));
  for (long delayMs : {0L, 1L}) {
    SCOPED_TRACE(delayMs);
    site_.web().settings().delayMs = delayMs;
    FriendNetwork network;
    network.start(1);
    ASSERT_EQ(gather(network, 1, settings_).end, GatherEnd::kDone);  // finds 2, 3 and 4
    StartsWhenRead observer(site_.starts());
    settings_.observer = &observer;
    ASSERT_EQ(gather(network, 2, settings_).end, GatherEnd::kDone);
    settings_.observer = nullptr;
    // Read: 2's profile and listing, then 3's; the last visit of the call
    // starts none after it.
    const std::vector<size_t> early = {1, 3, 3, 4}, polite = {1, 2, 3, 4};
    EXPECT_EQ(observer.seen, delayMs == 0 ? early : polite);
    EXPECT_EQ(observer.started(), 4u);
  }
}

}  // namespace
