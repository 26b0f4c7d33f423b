// A crawl with several connections against one with a single connection: the
// same site, answering each page after its own delay so that the answers of
// the concurrent crawl arrive out of order, must give the same bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "crawler/gather.h"
#include "crawler/gather_observer.h"
#include "crawler/kept_visits.h"
#include "storage/data_file.h"
#include "testing/memory_stream.h"
#include "testing/scripted_site.h"
#include "testing/temp_dir.h"
#include "util/interrupt.h"

namespace {

// A page's fault.
struct Fault {
  std::string target;
  int status;
};

// A made-up network of members: some suspended, some without friends, some
// with listings of several pages.
struct Members {
  std::map<int, std::vector<int>> friends;
  std::set<int> suspended;
};

// longListing is the most friends of every ninth member: at least 40, so
// that their listings run to two pages or more.
Members makeMembers(unsigned seed, int longListing = 99) {
  Members members;
  std::mt19937 random(seed);
  constexpr int kCount = 70;
  for (int id = 1; id <= kCount; ++id) {
    if (id % 23 == 0) {
      members.suspended.insert(id);
      continue;
    }
    if (id % 31 == 0) {
      members.friends[id];
      continue;
    }
    // Mostly short listings; every ninth member has two or three pages.
    const int count =
        id % 9 == 0 ? 40 + static_cast<int>(random() % (longListing - 39)) : 1 + static_cast<int>(random() % 6);
    std::vector<int>& list = members.friends[id];
    for (int i = 0; i < count; ++i) list.push_back(1 + static_cast<int>(random() % kCount));
  }
  return members;
}

// A person still to be visited, as a data file holds it.
PersonFields waiting(int32_t id, int32_t hops) { return {id, 0, kUnknown, kUnknown, hops, {}}; }

std::string profileTarget(int id) { return "/user.jsp?id=" + std::to_string(id); }
std::string listingTarget(int id, int start) {
  return "/friends.jsp?id=" + std::to_string(id) + "&start=" + std::to_string(start);
}

// Scripts the members on the site, each page answering after a delay of its
// own of up to 12 ms; a fault replaces a page's answer. Some pages set
// cookies: every listing page one of the same name, so that the jar shows
// the order in which their answers were taken, the later pages of a
// listing and every seventh profile one of their own.
void script(ScriptedSite& site, const Members& members, const std::vector<Fault>& faults) {
  auto delayed = [](const std::string& target, int status, std::string body) {
    const int ms = static_cast<int>(std::hash<std::string>{}(target) % 13);
    return ScriptedAnswer{status, std::move(body),
                          [ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
  };
  for (int id : members.suspended) {
    site.answer(profileTarget(id), delayed(profileTarget(id), 200, "<div class=\"heading\">Account Suspended</div>\n"));
  }
  for (const auto& [id, list] : members.friends) {
    site.answer(profileTarget(id),
                delayed(profileTarget(id), 200, profilePage("Member " + std::to_string(id), "Town")));
    if (id % 7 == 0) site.setCookie(profileTarget(id), "seen" + std::to_string(id) + "=1");
    for (size_t start = 0;; start += 40) {
      std::vector<int> page(list.begin() + static_cast<long>(std::min(start, list.size())),
                            list.begin() + static_cast<long>(std::min(start + 40, list.size())));
      const std::string target = listingTarget(id, static_cast<int>(start));
      site.answer(target, delayed(target, 200, friendsPage(page)));
      site.setCookie(target, start == 0 ? "listed=" + std::to_string(id)
                                        : "more" + std::to_string(id) + "=" + std::to_string(start));
      if (page.size() < 40) break;
    }
  }
  for (const Fault& fault : faults) site.answer(fault.target, delayed(fault.target, fault.status, "fault"));
}

// Saves the network after every visit applied, as a checkpoint would, with
// the hop the progress gives and the network's own current hop.
class Snapshots : public GatherObserver {
 public:
  void onVisitApplied(const FriendNetwork& network, const GatherProgress& progress) override {
    EXPECT_TRUE(writeDataFile(network, dir_.file("snapshot.txt"), systemFileSystem()).ok());
    saved.push_back(readWholeFile(dir_.file("snapshot.txt")));
    progressHops.push_back(progress.hop);
    networkHops.push_back(network.currentHop());
  }
  void onRequestFinished(const FriendNetwork&, const GatherProgress&) override {}
  void onGatherEnd(const FriendNetwork&, const GatherProgress&) override {}

  std::vector<std::string> saved;
  std::vector<int32_t> progressHops, networkHops;

 private:
  TempDir dir_;
};

// Everything a gather call shows.
struct Outcome {
  std::vector<GatherEnd> ends;
  std::string console;
  std::string errors;
  std::string dataFile;
  std::string cookies;  // the jar at the end
  std::vector<std::string> targets;
  int mostAtOnce = 0;
  std::vector<std::string> snapshots;  // the network after each visit
  std::vector<int32_t> progressHops;   // the progress's hop after each visit
  std::vector<int32_t> networkHops;    // the network's current hop after each visit
};

// Runs gather calls with these budgets on a freshly scripted site with the
// given connections, from member 1 or from the people of a file.
// setUp, when given, changes the scripted site further.
Outcome crawl(int connections, const Members& members, const std::vector<Fault>& faults,
              const std::vector<int32_t>& budgets, FailurePolicy policy = FailurePolicy::kStop,
              const std::vector<PersonFields>& fromFile = {}, long delayMs = 0,
              const std::function<void(ScriptedSite&)>& setUp = {}) {
  ScriptedSite site;
  script(site, members, faults);
  if (setUp) setUp(site);
  site.web().settings().connections = connections;
  site.web().settings().delayMs = delayMs;
  MemoryStream console, errors;
  CrawlSettings settings;
  settings.console = console.file();
  settings.errors = errors.file();
  settings.web = &site.web();
  settings.onFailure = policy;
  Snapshots snapshots;
  settings.observer = &snapshots;
  FriendNetwork network;
  if (fromFile.empty()) {
    network.start(1);
  } else {
    FriendNetwork::Loader loader(network);
    for (const PersonFields& person : fromFile) loader.add(person);
    loader.commit();
  }
  Outcome outcome;
  // As a run does: what one call asked for ahead goes on in the next.
  KeptVisits kept;
  for (int32_t budget : budgets) outcome.ends.push_back(gather(network, budget, settings, &kept).end);
  kept.clear();
  TempDir dir;
  EXPECT_TRUE(writeDataFile(network, dir.file("crawl.txt"), systemFileSystem()).ok());
  outcome.dataFile = readWholeFile(dir.file("crawl.txt"));
  outcome.console = console.text();
  outcome.errors = errors.text();
  outcome.targets = site.targets();
  outcome.cookies = site.web().cookies().cookieHeader();
  outcome.mostAtOnce = site.mostAtOnce();
  outcome.snapshots = std::move(snapshots.saved);
  outcome.progressHops = std::move(snapshots.progressHops);
  outcome.networkHops = std::move(snapshots.networkHops);
  return outcome;
}

// The members whose pages a crawl asked for.
std::set<std::string> membersAskedFor(const std::vector<std::string>& targets) {
  std::set<std::string> ids;
  for (const std::string& target : targets) {
    const size_t at = target.find("id=") + 3;
    ids.insert(target.substr(at, target.find('&', at) - at));
  }
  return ids;
}

// The console text with the site's address taken out, so that crawls of two
// sites compare.
std::string withoutAddresses(std::string text) {
  for (size_t at; (at = text.find("http://127.0.0.1:")) != std::string::npos;) {
    size_t end = text.find('/', at + 17);
    text.erase(at, end - at);
  }
  return text;
}

// Expects every request of the one-connection crawl among those of more,
// and sets *beyond to the rest.
void takeAskedBeyond(const Outcome& one, const Outcome& more, std::multiset<std::string>* beyond) {
  *beyond = std::multiset<std::string>(more.targets.begin(), more.targets.end());
  for (const std::string& target : one.targets) {
    auto found = beyond->find(target);
    ASSERT_NE(found, beyond->end()) << target;
    beyond->erase(found);
  }
}

// Expects each request beyond the one-connection crawl's once at most, and
// only listing pages asked for ahead unless the crawl met faults.
void expectOnlyPagesAheadBeyond(const std::multiset<std::string>& beyond, bool faults) {
  for (const std::string& target : beyond) {
    EXPECT_TRUE(faults || target.starts_with("/friends.jsp?")) << target;
    EXPECT_LE(beyond.count(target), 1u) << target;
  }
}

// The connection counts that a concurrent crawl is compared at with one.
constexpr int kConnectionCounts[] = {2, 8, 64};

// Crawls with one connection and with each of kConnectionCounts and expects
// the same console, errors, file and network after every visit. Beyond the
// one-connection crawl's pages, N connections ask only for listing pages
// ahead, the pages of the visits of people found by a listing that then
// fails (at most one more request for each page), and the pages of the
// visits thrown away at a stop; with a delay between requests, for nothing,
// stop or not.
void expectSameCrawl(const Members& members, const std::vector<Fault>& faults, const std::vector<int32_t>& budgets,
                     FailurePolicy policy, const std::vector<PersonFields>& fromFile) {
  Outcome one = crawl(1, members, faults, budgets, policy, fromFile);
  // A fault under the stop policy is met, and ends the crawl there.
  const bool stops = !faults.empty() && policy == FailurePolicy::kStop;
  EXPECT_EQ(one.ends.back(), stops ? GatherEnd::kPageFailed : GatherEnd::kDone);
  EXPECT_EQ(one.progressHops, one.networkHops);
  EXPECT_EQ(one.mostAtOnce, 1);
  const std::multiset<std::string> oneAsked(one.targets.begin(), one.targets.end());
  for (int connections : kConnectionCounts) {
    SCOPED_TRACE(std::to_string(connections) + " connections");
    Outcome more = crawl(connections, members, faults, budgets, policy, fromFile);
    EXPECT_EQ(more.ends, one.ends);
    EXPECT_EQ(withoutAddresses(more.console), withoutAddresses(one.console));
    EXPECT_EQ(withoutAddresses(more.errors), withoutAddresses(one.errors));
    EXPECT_EQ(more.dataFile, one.dataFile);
    // The cookies of pages asked for ahead reach the jar as their visits are
    // applied, in the order that one connection stores them.
    EXPECT_EQ(more.cookies, one.cookies);
    // After each visit the network holds exactly the visits applied so far,
    // and the progress shows the hop the one-at-a-time crawl is at.
    EXPECT_EQ(more.snapshots, one.snapshots);
    EXPECT_EQ(more.progressHops, one.networkHops);
    EXPECT_LE(more.mostAtOnce, connections);
    // Every page the one-connection crawl read, and besides those only the
    // pages of the visits behind the stop in a window of 4 × N.
    std::multiset<std::string> asked;
    ASSERT_NO_FATAL_FAILURE(takeAskedBeyond(one, more, &asked));
    EXPECT_LT(membersAskedFor({asked.begin(), asked.end()}).size(), 4u * connections);
    // A polite crawl asks for nothing ahead, also where it stops, and gives
    // the same bytes still.
    Outcome polite = crawl(connections, members, faults, budgets, policy, fromFile, /*delayMs=*/1);
    EXPECT_EQ(std::multiset<std::string>(polite.targets.begin(), polite.targets.end()), oneAsked);
    EXPECT_EQ(withoutAddresses(polite.console), withoutAddresses(one.console));
    EXPECT_EQ(polite.dataFile, one.dataFile);
    EXPECT_EQ(polite.cookies, one.cookies);
    // No page is asked for twice but as one connection asks for it again:
    // what one call asked for ahead, the next goes on with.
    const std::multiset<std::string> moreAsked(more.targets.begin(), more.targets.end());
    for (const std::string& target : moreAsked) {
      EXPECT_LE(moreAsked.count(target), std::max<size_t>(1, oneAsked.count(target))) << target;
    }
    if (stops) continue;
    expectOnlyPagesAheadBeyond(asked, !faults.empty());
  }
}

TEST(GatherConcurrentTest, SameBytesAsOneConnectionWhateverOrderTheAnswersCome) {
  const Members members = makeMembers(7);
  const std::string stopsAt = listingTarget(18, 40);  // the second page of a long listing
  struct Case {
    const char* label;
    std::vector<int32_t> budgets;
    std::vector<Fault> faults;
    FailurePolicy policy;
    std::vector<PersonFields> fromFile;
  } cases[] = {
      {"whole crawl", {-1}, {}, FailurePolicy::kStop, {}},
      {"budgets, then the rest", {1, 5, 17, 0, 3, -1}, {}, FailurePolicy::kStop, {}},
      {"failed profile in a full window", {-1}, {{profileTarget(12), 503}}, FailurePolicy::kStop, {}},
      {"failed listing page in a full window", {-1}, {{stopsAt, 500}}, FailurePolicy::kStop, {}},
      {"failed pages skipped", {-1}, {{profileTarget(12), 404}, {stopsAt, 500}}, FailurePolicy::kSkip, {}},
      {"budget ending on a failure", {9, 9, -1}, {{profileTarget(12), 503}}, FailurePolicy::kSkip, {}},
      // People two hops out still to be visited, as a file may hold them:
      // the people that member 1's visit finds one hop out come first.
      {"a file with a deeper level waiting",
       {-1},
       {},
       FailurePolicy::kStop,
       {waiting(1, 0), waiting(60, 2), waiting(61, 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expectSameCrawl(members, c.faults, c.budgets, c.policy, c.fromFile);
  }
  // The crawl reached far enough to fill its window.
  EXPECT_GT(crawl(8, members, {}, {-1}).mostAtOnce, 4);
}

// Each call stops at the same failing page, as the one-at-a-time crawl
// does; the visits behind it, and the pages the failing visit asked for
// ahead, go on in the next call rather than being asked for again.
TEST(GatherConcurrentTest, ACallGoesOnWithWhatTheOneBeforeItAskedForAhead) {
  const Members members = makeMembers(7);
  struct Case {
    const char* label;
    std::vector<int32_t> budgets;
    std::vector<Fault> faults;
  } cases[] = {
      {"a stop at a listing page in each of three calls", {-1, -1, -1}, {{listingTarget(18, 40), 500}}},
      {"a stop at a profile, then a budget past it", {-1, 20, -1}, {{profileTarget(12), 503}}},
      // A visit behind the stop that failed ahead of its turn asks again
      // only once its turn may come.
      {"a failure behind the stop of each call", {-1, -1, -1}, {{profileTarget(12), 503}, {profileTarget(14), 500}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expectSameCrawl(members, c.faults, c.budgets, FailurePolicy::kStop, {});
  }
}

TEST(GatherConcurrentTest, SameBytesAsOneConnectionWithListingsOfManyPages) {
  const Members members = makeMembers(9, 500);  // up to thirteen pages a listing
  const std::string stopsAt = listingTarget(27, 160);
  struct Case {
    const char* label;
    std::vector<Fault> faults;
    FailurePolicy policy;
  } cases[] = {
      {"whole crawl", {}, FailurePolicy::kStop},
      {"failed fifth listing page", {{stopsAt, 500}}, FailurePolicy::kStop},
      {"failed pages skipped", {{profileTarget(12), 404}, {stopsAt, 500}}, FailurePolicy::kSkip},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expectSameCrawl(members, c.faults, {-1}, c.policy, {});
  }
}

// A profile and a listing's first page (which more connections ask for
// ahead) redirected to targets that fail in passing, and a listing page
// redirected along a chain that never ends: the retry asks for the target
// again, and the chain ends after as many hops, at every connection count
// as with one.
TEST(GatherConcurrentTest, RetriesAfterRedirectsTakeOneConnectionsPath) {
  const Members members = makeMembers(7);
  auto redirects = [](ScriptedSite& site) {
    site.web().settings().retries = 1;
    site.web().settings().backoffMs = 1;
    site.redirect(profileTarget(12), "/moved/12");
    site.answer("/moved/12", ScriptedAnswer{503, "busy", {}});
    site.redirect(listingTarget(13, 0), "/moved/list13");
    site.answer("/moved/list13", ScriptedAnswer{503, "busy", {}});
    // The cookies of a failed attempt count too, also of a hop the retry
    // does not ask for again.
    site.setCookie(listingTarget(13, 0), "moved13=1");
    site.setCookie("/moved/list13", "busy13=1");
    site.redirect(listingTarget(9, 0), "/loop/9");
    site.redirect("/loop/9", "/loop/9");
  };
  const Outcome one = crawl(1, members, {}, {-1}, FailurePolicy::kSkip, {}, 0, redirects);
  EXPECT_EQ(std::count(one.targets.begin(), one.targets.end(), "/moved/12"), 2);
  EXPECT_EQ(std::count(one.targets.begin(), one.targets.end(), "/moved/list13"), 2);
  EXPECT_EQ(std::count(one.targets.begin(), one.targets.end(), "/loop/9"), kMaxRedirects);
  for (int connections : {2, 8}) {
    SCOPED_TRACE(connections);
    const Outcome more = crawl(connections, members, {}, {-1}, FailurePolicy::kSkip, {}, 0, redirects);
    EXPECT_EQ(withoutAddresses(more.console), withoutAddresses(one.console));
    EXPECT_EQ(withoutAddresses(more.errors), withoutAddresses(one.errors));
    EXPECT_EQ(more.dataFile, one.dataFile);
    EXPECT_EQ(more.cookies, one.cookies);
    std::multiset<std::string> asked;
    ASSERT_NO_FATAL_FAILURE(takeAskedBeyond(one, more, &asked));
    for (const std::string& target : asked) EXPECT_TRUE(target.starts_with("/friends.jsp?")) << target;
  }
}

// The members that member 1 lists on its two listing pages are visited
// while its second page is under way: with more connections that page is
// answered only once the site has been asked for the profile of member 2,
// whom the first page lists (or after 4 seconds, which fails the test).
// Whether the listing then ends or fails, the crawl gives the
// one-connection crawl's bytes, and the visits made ahead of the listing's
// end add nothing but their requests.
TEST(GatherConcurrentTest, VisitsOfPeopleAListingHasFoundSoFarCountOnlyOnceItEnds) {
  Members members;
  for (int id = 2; id <= 50; ++id) members.friends[1].push_back(id);
  for (int id = 2; id <= 60; ++id) members.friends[id] = {1 + id % 60, 1 + (id * 7) % 60};
  const std::string secondPage = listingTarget(1, 40);
  struct Case {
    const char* label;
    std::vector<Fault> faults;
    std::vector<PersonFields> fromFile;
  } cases[] = {
      {"listing ends", {}, {}},
      {"listing fails, skipped", {{secondPage, 500}}, {}},
      // Then the next in crawl order is member 60, two hops out.
      {"listing fails, skipped, a deeper level waiting", {{secondPage, 500}}, {waiting(1, 0), waiting(60, 2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome one = crawl(1, members, c.faults, {-1}, FailurePolicy::kSkip, c.fromFile);
    for (int connections : kConnectionCounts) {
      SCOPED_TRACE(std::to_string(connections) + " connections");
      bool profileAskedFirst = false;
      auto secondPageAfterProfileOf2 = [&](ScriptedSite& site) {
        auto waitForProfileOf2 = [&] {
          for (int ms = 0; ms < 4000 && !profileAskedFirst; ++ms) {
            const std::vector<std::string> asked = site.targets();
            profileAskedFirst = std::count(asked.begin(), asked.end(), profileTarget(2)) > 0;
            if (!profileAskedFirst) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        };
        const int status = c.faults.empty() ? 200 : 500;
        const std::string body = c.faults.empty() ? friendsPage({42, 43, 44, 45, 46, 47, 48, 49, 50}) : "fault";
        site.answer(secondPage, ScriptedAnswer{status, body, waitForProfileOf2});
      };
      const Outcome more =
          crawl(connections, members, c.faults, {-1}, FailurePolicy::kSkip, c.fromFile, 0, secondPageAfterProfileOf2);
      EXPECT_TRUE(profileAskedFirst);
      EXPECT_EQ(withoutAddresses(more.console), withoutAddresses(one.console));
      EXPECT_EQ(withoutAddresses(more.errors), withoutAddresses(one.errors));
      EXPECT_EQ(more.dataFile, one.dataFile);
      EXPECT_EQ(more.cookies, one.cookies);
      EXPECT_EQ(more.snapshots, one.snapshots);
      // Beyond the one-connection crawl's pages, each page at most once more;
      // when the listing ends, listing pages asked for ahead only.
      std::multiset<std::string> asked;
      ASSERT_NO_FATAL_FAILURE(takeAskedBeyond(one, more, &asked));
      expectOnlyPagesAheadBeyond(asked, !c.faults.empty());
    }
  }
}

TEST(GatherConcurrentTest, BudgetStartsNoVisitBeyondIt) {
  const Members members = makeMembers(3);
  for (int32_t budget : {1, 2, 6, 13}) {
    SCOPED_TRACE(budget);
    Outcome one = crawl(1, members, {}, {budget});
    for (int connections : kConnectionCounts) {
      SCOPED_TRACE(std::to_string(connections) + " connections");
      Outcome more = crawl(connections, members, {}, {budget});
      // The same members; listing pages asked for ahead come on top.
      EXPECT_EQ(membersAskedFor(more.targets), membersAskedFor(one.targets));
      std::multiset<std::string> moreAsked(more.targets.begin(), more.targets.end());
      for (const std::string& target : one.targets) EXPECT_TRUE(moreAsked.count(target)) << target;
    }
  }
}

TEST(GatherConcurrentTest, InterruptEndsEveryTransferAndAResumeGivesTheWholeCrawl) {
  const Members members = makeMembers(5);
  const std::string whole = crawl(1, members, {}, {-1}).dataFile;

  ScriptedSite site;
  script(site, members, {});
  // The tenth member's profile interrupts while other visits are in flight.
  site.answer(profileTarget(10),
              ScriptedAnswer{200, profilePage("Member 10", "Town"), [&site] { site.interrupt().request(); }});
  site.web().settings().connections = 8;
  MemoryStream console, errors;
  CrawlSettings settings;
  settings.console = console.file();
  settings.errors = errors.file();
  settings.web = &site.web();
  FriendNetwork network;
  network.start(1);
  EXPECT_EQ(gather(network, -1, settings).end, GatherEnd::kInterrupted);
  EXPECT_EQ(site.starts().underWay(), 0u);

  // Resuming on a well-behaved site, in a run of its own, ends with the
  // whole crawl's file.
  ScriptedSite resumed;
  script(resumed, members, {});
  resumed.web().settings().connections = 8;
  settings.web = &resumed.web();
  EXPECT_EQ(gather(network, -1, settings).end, GatherEnd::kDone);
  TempDir dir;
  ASSERT_TRUE(writeDataFile(network, dir.file("crawl.txt"), systemFileSystem()).ok());
  EXPECT_EQ(readWholeFile(dir.file("crawl.txt")), whole);
}

// Asks for a Ctrl-C once the given number of visits has been applied: the
// moment between two visits.
class InterruptAfterVisits : public GatherObserver {
 public:
  InterruptAfterVisits(Interrupt& interrupt, int64_t visits) : interrupt_(interrupt), visits_(visits) {}
  void onVisitApplied(const FriendNetwork&, const GatherProgress& progress) override {
    if (progress.visits == visits_) interrupt_.request();
  }
  void onRequestFinished(const FriendNetwork&, const GatherProgress&) override {}
  void onGatherEnd(const FriendNetwork&, const GatherProgress&) override {}

 private:
  Interrupt& interrupt_;
  int64_t visits_;
};

TEST(GatherConcurrentTest, CtrlCBetweenVisitsAlwaysSaysSo) {
  const Members members = makeMembers(7);
  struct Case {
    int32_t budget;
    int64_t interruptAfter;
  } cases[] = {{-1, 1}, {-1, 6}, {-1, 30}, {6, 6}};  // the last falls after the gather's final visit
  for (const Case& c : cases) {
    std::string errorsOfOne;
    for (int connections : {1, 2, 8, 64}) {
      SCOPED_TRACE(std::to_string(c.interruptAfter) + " visits, " + std::to_string(connections) + " connections");
      ScriptedSite site;
      script(site, members, {});
      site.web().settings().connections = connections;
      MemoryStream console, errors;
      CrawlSettings settings;
      settings.console = console.file();
      settings.errors = errors.file();
      settings.web = &site.web();
      InterruptAfterVisits interrupter(site.interrupt(), c.interruptAfter);
      settings.observer = &interrupter;
      FriendNetwork network;
      network.start(1);
      EXPECT_EQ(gather(network, c.budget, settings).end, GatherEnd::kInterrupted);
      const std::string said = errors.text();
      EXPECT_TRUE(said.starts_with("quorvale: interrupted")) << said;
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
      if (connections == 1) {
        errorsOfOne = said;
      } else {
        EXPECT_EQ(said, errorsOfOne);
      }
    }
  }
}

}  // namespace
