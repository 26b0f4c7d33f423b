#include "network/friend_network.h"

#include <climits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/memory_stream.h"

namespace {

Person& add(FriendNetwork& network, int32_t id, int32_t hops, const std::vector<int32_t>& friends = {},
            int32_t type = 0) {
  return network.addPerson(PersonFields{.id = id, .type = type, .hops = hops, .friends = friends});
}

// Adds a person as the crawl adds a friend it found: appended, with hopCount
// raised to take it in.
Person& addFound(FriendNetwork& network, int32_t id, int32_t hops) {
  Person& person = add(network, id, hops);
  network.noteHops(hops);
  return person;
}

std::string stats(const FriendNetwork& network) {
  MemoryStream out;
  network.printStats(out.file());
  return out.text();
}

TEST(FriendNetworkTest, NewNetworkIsEmpty) {
  FriendNetwork network;
  EXPECT_EQ(stats(network), "stats: There are 0 people.\n       There are details known for 0 of them.\n");
  EXPECT_EQ(network.nextPerson(), nullptr);
  EXPECT_EQ(network.findPerson(0), nullptr);
}

TEST(FriendNetworkTest, StartAddsAFreshPersonAndNarrowsTheCrawlToIt) {
  FriendNetwork network;
  add(network, 7, 3);
  network.noteHops(3);
  network.start(42);
  ASSERT_EQ(network.people().size(), 2u);
  const Person& started = network.people()[1];
  EXPECT_EQ(started.id, 42);
  EXPECT_EQ(network.name(started), "Unknown");
  EXPECT_EQ(network.location(started), "Unknown");
  EXPECT_EQ(started.hops, 0);
  EXPECT_EQ(started.type, 0);
  EXPECT_TRUE(network.friends(started).empty());
  EXPECT_EQ(network.startId(), 42);
  EXPECT_EQ(network.currentHop(), 0);
  EXPECT_EQ(network.hopCount(), 1);

  // Handed out again for as long as it stays unprocessed.
  EXPECT_EQ(network.nextPerson(), &started);
  EXPECT_EQ(network.nextPerson(), &started);
}

TEST(FriendNetworkTest, LaterRecordOfAnIdIsTheOneFound) {
  FriendNetwork network;
  add(network, 5, 0);
  add(network, 5, 1);
  network.start(5);
  ASSERT_EQ(network.people().size(), 3u);
  EXPECT_EQ(network.findPerson(5), &network.people()[2]);
  EXPECT_EQ(network.findPerson(6), nullptr);
  EXPECT_EQ(network.people().size(), 3u);
  EXPECT_EQ(stats(network), "stats: There are 3 people.\n       There are details known for 0 of them.\n");
}

TEST(FriendNetworkTest, RestoreTakesTheNetworkBackToTheMark) {
  FriendNetwork network;
  network.start(1);
  network.setDetails(*network.findPerson(1), "Ann", "Lund");
  network.setFriends(*network.findPerson(1), {2, 3});
  addFound(network, 2, 1);
  addFound(network, 3, 1);
  ASSERT_EQ(network.nextPerson(), &network.people()[1]);
  const std::string before = stats(network);
  const FriendNetwork::Mark mark = network.mark();

  // What a read adds: people who take ids over, and changes to them.
  Person& again = add(network, 2, 0, {1});
  network.setDetails(again, "Bo", "Porto");
  add(network, 7, 0);
  network.setFriends(network.personAt(4), {8, 9});
  network.addDiscovered(8, 6);
  network.addDiscovered(9, 6);
  network.setStartId(2);
  ASSERT_EQ(network.hopCount(), 7);

  network.restore(mark);
  EXPECT_EQ(stats(network), before);
  EXPECT_EQ(network.findPerson(2), &network.people()[1]);
  for (int32_t id : {7, 8, 9}) EXPECT_EQ(network.findPerson(id), nullptr) << id;
  EXPECT_EQ(network.name(network.people()[0]), "Ann");
  EXPECT_EQ(network.friends(network.people()[0]).size(), 2u);
  EXPECT_EQ(network.startId(), 1);
  EXPECT_EQ(network.currentHop(), 1);
  EXPECT_EQ(network.hopCount(), 2);
  EXPECT_EQ(network.nextPerson(), &network.people()[1]);

  // The network goes on as if nothing had been added.
  add(network, 7, 1);
  network.setDetails(network.personAt(3), "Cy", "Gent");
  EXPECT_EQ(network.findPerson(7), &network.people()[3]);
  EXPECT_EQ(network.name(network.people()[3]), "Cy");
  network.markVisitedThisRun(network.personAt(1));
  EXPECT_EQ(network.nextPerson(), &network.people()[2]);
}

TEST(FriendNetworkTest, OnlyTheExactTextUnknownCountsAsDetailsMissing) {
  FriendNetwork network;
  for (const char* name : {"Unknown", "unknown", "Unknown ", "", "Ann"}) {
    network.addPerson(PersonFields{.name = name});
  }
  // The name alone counts, whatever the location holds.
  network.addPerson(PersonFields{.name = "Unknown", .location = "Lund"});
  network.setDetails(network.addPerson(PersonFields{}), "Unknown", "Porto");
  network.setDetails(network.addPerson(PersonFields{}), "Bo", std::nullopt);
  EXPECT_EQ(stats(network), "stats: There are 8 people.\n       There are details known for 5 of them.\n");
}

TEST(FriendNetworkTest, ProcessedAndSuspendedPeopleAreNotHandedOut) {
  FriendNetwork network;
  network.start(1);
  network.setFriends(*network.findPerson(1), {9});
  add(network, 2, 0, {}, 1);  // suspended
  network.markVisitedThisRun(add(network, 3, 0));
  Person& otherType = add(network, 4, 0, {}, 7);
  EXPECT_EQ(network.nextPerson(), &otherType);
}

TEST(FriendNetworkTest, CrawlMovesOutLevelByLevelAndEnds) {
  FriendNetwork network;
  network.start(1);
  Person* one = network.nextPerson();
  ASSERT_NE(one, nullptr);
  network.setFriends(*one, {2, 3});
  Person& two = addFound(network, 2, 1);
  Person& three = addFound(network, 3, 1);
  EXPECT_EQ(network.hopCount(), 2);

  EXPECT_EQ(network.nextPerson(), &two);
  EXPECT_EQ(network.currentHop(), 1);
  // A member without friends comes first again until it is marked.
  EXPECT_EQ(network.nextPerson(), &two);
  network.markVisitedThisRun(two);
  EXPECT_EQ(network.nextPerson(), &three);
  network.setSuspended(three);

  EXPECT_EQ(network.nextPerson(), nullptr);
  EXPECT_EQ(network.currentHop(), 2);
  EXPECT_EQ(network.nextPerson(), nullptr);
  EXPECT_EQ(network.currentHop(), 2);

  // Below currentHop nobody is handed out; a new level opens the crawl again.
  add(network, 4, 0);
  EXPECT_EQ(network.nextPerson(), nullptr);
  Person& five = addFound(network, 5, 2);
  EXPECT_EQ(network.nextPerson(), &five);
}

TEST(FriendNetworkTest, VisitThatIsPutBackIsHandedOutAgain) {
  FriendNetwork network;
  network.start(1);
  Person& later = add(network, 2, 0);
  Person* first = network.nextPerson();
  ASSERT_EQ(first, &network.people()[0]);
  network.setFriends(*first, {5, 6});
  network.setFriends(*first, {});
  EXPECT_EQ(network.nextPerson(), first);
  network.setFriends(*first, {5});
  EXPECT_EQ(network.nextPerson(), &later);
}

TEST(FriendNetworkTest, PeopleAtOrBeyondHopCountWaitUntilItIsRaised) {
  FriendNetwork network;
  Person& far = add(network, 2, 1);
  network.start(1);
  network.setFriends(*network.findPerson(1), {2});
  EXPECT_EQ(network.nextPerson(), nullptr);
  EXPECT_EQ(network.currentHop(), 1);
  network.noteHops(1);
  EXPECT_EQ(network.nextPerson(), &far);
}

TEST(FriendNetworkTest, EmptyLevelsAreJumpedOver) {
  FriendNetwork network;
  network.start(1);
  network.setFriends(*network.findPerson(1), {2});
  Person& far = addFound(network, 2, 2000000000);
  EXPECT_EQ(network.hopCount(), 2000000001);
  EXPECT_EQ(network.nextPerson(), &far);
  EXPECT_EQ(network.currentHop(), 2000000000);
  network.setSuspended(far);
  EXPECT_EQ(network.nextPerson(), nullptr);
  EXPECT_EQ(network.currentHop(), 2000000001);
}

TEST(FriendNetworkTest, HopCountStopsAtTheLargestNumber) {
  FriendNetwork network;
  network.start(1);
  network.setFriends(*network.findPerson(1), {2});
  Person& almost = addFound(network, 2, INT_MAX - 1);
  addFound(network, 3, INT_MAX);
  EXPECT_EQ(network.hopCount(), INT_MAX);
  EXPECT_EQ(network.nextPerson(), &almost);
  network.markVisitedThisRun(almost);
  EXPECT_EQ(network.nextPerson(), nullptr);
  EXPECT_EQ(network.currentHop(), INT_MAX);
}

// The crawl's rule as plainly as it can be put: scan everybody for the first
// unprocessed person of the current level, else step up a level.
Person* referenceNextPerson(FriendNetwork& network, int32_t& currentHop, int32_t hopCount) {
  while (currentHop < hopCount) {
    for (const Person& person : network.people()) {
      if (person.hops == currentHop && person.unprocessed()) return network.findPerson(person.id);
    }
    ++currentHop;
  }
  return nullptr;
}

TEST(FriendNetworkTest, HandsOutWhatAFullScanWouldInRandomCrawls) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    FriendNetwork network;
    int32_t nextId = 1;
    network.start(nextId++);
    int32_t currentHop = 0;
    for (int step = 0; step < 400; ++step) {
      Person* expected = referenceNextPerson(network, currentHop, network.hopCount());
      Person* got = network.nextPerson();
      ASSERT_EQ(got, expected) << "step " << step;
      ASSERT_EQ(network.currentHop(), currentHop);
      switch (random() % 8) {
        case 0:  // a visit put back: nothing changes
          break;
        case 1:
          if (got != nullptr) network.setSuspended(*got);
          break;
        case 2:
          if (got != nullptr) network.markVisitedThisRun(*got);
          break;
        case 3:
          network.start(nextId++);
          currentHop = 0;
          break;
        case 4: {  // somebody processed out of turn
          const Person& any = network.people()[random() % network.people().size()];
          network.setSuspended(*network.findPerson(any.id));
          break;
        }
        case 5:  // added without raising hopCount
          add(network, nextId++, static_cast<int32_t>(random() % 8) - 1);
          break;
        default:
          if (got == nullptr) break;
          network.setFriends(*got, {nextId});
          for (unsigned n = random() % 4; n > 0; --n) addFound(network, nextId++, got->hops + 1);
          break;
      }
    }
  }
}

}  // namespace

namespace {

// Looking ahead gives the people nextPerson hands out one after another when
// each is processed in turn, also while the visits looked ahead at add their
// friends, as long as no one is added at a level already looked past: with
// look-ahead bounded to one level past the earliest unfinished visit, the
// people such visits add land behind everyone already known there.
TEST(FriendNetworkTest, LookAheadMatchesProcessingInTurn) {
  std::mt19937 random(11);
  for (int round = 0; round < 50; ++round) {
    // Two identical networks: one walked with nextPerson, one looked ahead in.
    FriendNetwork walked, looked;
    for (FriendNetwork* network : {&walked, &looked}) network->start(1);
    int32_t nextId = 2;
    auto addToBoth = [&](int32_t hops) {
      for (FriendNetwork* network : {&walked, &looked}) addFound(*network, nextId, hops);
      ++nextId;
    };
    for (int i = 0; i < 12; ++i) addToBoth(static_cast<int32_t>(random() % 4));

    ASSERT_NE(looked.nextPerson(), nullptr);
    FriendNetwork::CrawlCursor cursor = looked.crawlCursor();
    std::vector<Person*> window;  // looked ahead at, not yet processed
    for (int step = 0; step < 200; ++step) {
      // Fill the window, one level past its earliest person at most.
      while (window.size() < 16) {
        int32_t maxHops = window.empty() ? INT32_MAX : window.front()->hops + 1;
        Person* ahead = looked.lookAhead(&cursor, maxHops);
        if (ahead == nullptr) break;
        window.push_back(ahead);
      }
      Person* expected = walked.nextPerson();
      if (window.empty()) {
        ASSERT_EQ(expected, nullptr) << "round " << round << " step " << step;
        break;
      }
      ASSERT_NE(expected, nullptr);
      Person* got = window.front();
      window.erase(window.begin());
      ASSERT_EQ(got->id, expected->id) << "round " << round << " step " << step;
      // Process both the same way: maybe add friends one level further out.
      unsigned found = random() % 3;
      for (FriendNetwork* network : {&walked, &looked}) {
        Person& person = network == &walked ? *expected : *got;
        network->markVisitedThisRun(person);
        for (unsigned n = 0; n < found; ++n) addFound(*network, nextId + static_cast<int32_t>(n), person.hops + 1);
      }
      nextId += static_cast<int32_t>(found);
    }
  }
}

}  // namespace
