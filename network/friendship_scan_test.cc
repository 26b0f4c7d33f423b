#include "network/friendship_scan.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace {

// A friendship as the scan gives it: the lister's position and the friend id.
using Found = std::pair<size_t, int32_t>;

// The friendships of every run in turn, the scan marked on some threads.
std::vector<Found> scanAll(const FriendNetwork& network, std::optional<FriendshipScan::Layout> layout = {},
                           int threads = 1, uint64_t runEntries = UINT64_MAX) {
  std::vector<Found> found;
  FriendshipScan scan = layout ? FriendshipScan(network, *layout, threads) : FriendshipScan(network);
  for (const FriendshipScan::Run& run : scan.runs(runEntries)) {
    FriendshipScan::Walker walker(scan, run);
    for (FriendshipScan::Friendship friendship; walker.next(&friendship);) {
      size_t position = 0;
      while (&network.people()[position] != friendship.lister) ++position;
      found.emplace_back(position, friendship.friendId);
    }
  }
  return found;
}

// The rule as plainly as it can be put: every entry of every list in turn,
// kept when its unordered pair is not in the set of pairs met so far.
std::vector<Found> referenceScan(const FriendNetwork& network) {
  std::vector<Found> found;
  std::set<std::pair<int32_t, int32_t>> met;
  for (size_t position = 0; position < network.people().size(); ++position) {
    const Person& person = network.people()[position];
    for (int32_t friendId : network.friends(person)) {
      if (met.insert(std::minmax(person.id, friendId)).second) found.emplace_back(position, friendId);
    }
  }
  return found;
}

void addPerson(FriendNetwork& network, int32_t id, const std::vector<int32_t>& friends) {
  network.addPerson(PersonFields{.id = id, .friends = friends});
}

TEST(FriendshipScanTest, GivesEachFriendshipOnceWhereItIsFirstNamed) {
  const struct {
    const char* what;
    std::vector<std::pair<int32_t, std::vector<int32_t>>> people;
    std::vector<Found> want;
  } cases[] = {
      {"nobody", {}, {}},
      {"people without friends", {{1, {}}, {2, {}}}, {}},
      {"a mutual friendship", {{1, {2}}, {2, {1}}}, {{0, 2}}},
      {"a friend who is nobody", {{1, {99}}, {2, {99, 1}}}, {{0, 99}, {1, 99}, {1, 1}}},
      {"an id twice in one list", {{1, {2, 3, 2, 3, 1, 1}}}, {{0, 2}, {0, 3}, {0, 1}}},
      {"oneself", {{1, {1}}, {2, {2, 1}}, {1, {2, 1}}}, {{0, 1}, {1, 2}, {1, 1}}},
      {"a later record of the same id", {{1, {2}}, {1, {2, 3}}, {2, {1, 3}}}, {{0, 2}, {1, 3}, {2, 3}}},
      {"an earlier record that findPerson no longer yields", {{2, {1}}, {1, {2}}, {2, {}}}, {{0, 1}}},
      {"the pair of 0 and itself", {{0, {0, 5, 0}}, {5, {0, 5}}}, {{0, 0}, {0, 5}, {1, 5}}},
      {"extreme ids",
       {{INT_MIN, {INT_MAX, INT_MIN, 0}}, {INT_MAX, {INT_MIN}}, {0, {INT_MIN}}},
       {{0, INT_MAX}, {0, INT_MIN}, {0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FriendNetwork network;
    for (const auto& [id, friends] : c.people) addPerson(network, id, friends);
    EXPECT_EQ(scanAll(network), c.want);
  }
}

// Every person in exactly one run, in order; a run of no entries only when
// it is the one run there is.
TEST(FriendshipScanTest, RunsCoverThePeopleAndAreNotWithoutEntriesButAlone) {
  const struct {
    const char* what;
    std::vector<std::vector<int32_t>> lists;  // of people 1, 2, ...
    size_t wantRuns;
  } cases[] = {
      {"nobody", {}, 0},
      {"nobody with friends", {{}, {}, {}}, 1},
      {"the last people without friends", {{2, 3}, {1, 3}, {}, {}}, 2},
      {"the first people without friends", {{}, {}, {1, 2}, {1, 2}}, 2},
      {"one run's worth of entries, then nobody", {{2, 3}, {}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FriendNetwork network;
    for (size_t i = 0; i < c.lists.size(); ++i) addPerson(network, static_cast<int32_t>(i + 1), c.lists[i]);
    const std::vector<FriendshipScan::Run> runs = FriendshipScan(network, {}, 1).runs(2);
    EXPECT_EQ(runs.size(), c.wantRuns);
    size_t next = 0;
    for (const FriendshipScan::Run& run : runs) {
      EXPECT_EQ(run.firstPerson, next);
      EXPECT_GT(run.endPerson, run.firstPerson);
      size_t entries = 0;
      for (size_t p = run.firstPerson; p < run.endPerson; ++p) entries += network.friends(network.people()[p]).size();
      if (runs.size() > 1) {
        EXPECT_GT(entries, 0u);
      }
      next = run.endPerson;
    }
    EXPECT_EQ(next, network.people().size());
  }
}

// The layouts divide the entries into slices and groups; on these small
// networks the default is one of each, so the others are chosen here.
TEST(FriendshipScanTest, AgreesWithASetOfPairsOnRandomNetworks) {
  const FriendshipScan::Layout layouts[] = {{0, 0}, {0, 3}, {2, 0}, {2, 3}, {4, 6}};
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    // Few ids, so that ids are held twice, lists repeat ids and friends are
    // often nobody in the network.
    const int32_t ids = 5 + static_cast<int32_t>(random() % 60);
    FriendNetwork network;
    for (int person = 0; person < 80; ++person) {
      std::vector<int32_t> friends(random() % 12);
      for (int32_t& id : friends) id = static_cast<int32_t>(random() % (ids + 10)) - 5;
      addPerson(network, static_cast<int32_t>(random() % ids), friends);
    }
    const std::vector<Found> want = referenceScan(network);
    EXPECT_EQ(scanAll(network), want);
    for (const FriendshipScan::Layout& layout : layouts) {
      SCOPED_TRACE(testing::Message() << layout.sliceBits << " slice bits, " << layout.groupBits << " group bits");
      EXPECT_EQ(scanAll(network, layout), want);
      // Parts of the lists marked on threads of their own, sharing words of
      // bits, and walked in runs of a few entries.
      EXPECT_EQ(scanAll(network, layout, 3, 7), want);
    }
  }
}

}  // namespace
