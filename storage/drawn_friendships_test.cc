#include "storage/drawn_friendships.h"

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace {

// "low high" a line, as the format below writes a drawn friendship.
std::string line(int32_t low, int32_t high) { return std::to_string(low) + " " + std::to_string(high) + "\n"; }

// The rule as plainly as it can be put: every entry in turn, its pair met
// for the first time, drawn when both ids lead to a person within maxhops.
std::string referenceText(const FriendNetwork& network, int32_t maxhops, size_t* met) {
  std::string text;
  std::set<std::pair<int32_t, int32_t>> seen;
  auto reach = [&](int32_t id) {
    const Person* person = network.findPerson(id);
    return person != nullptr && person->hops <= maxhops ? person : nullptr;
  };
  for (const Person& person : network.people()) {
    for (int32_t friendId : network.friends(person)) {
      if (!seen.insert(std::minmax(person.id, friendId)).second) continue;
      const Person* lister = reach(person.id);
      const Person* other = reach(friendId);
      if (lister != nullptr && other != nullptr)
        text += line(std::min(lister->id, other->id), std::max(lister->id, other->id));
    }
  }
  *met = seen.size();
  return text;
}

// Random networks with ids held twice, repeated friends and friends who are
// nobody, written by several threads a few entries at a time: the same text
// in the same order as one thread writing it all, and as the reference.
TEST(DrawnFriendshipsTest, ThreadsWriteTheFriendshipsInTheOrderOfTheLists) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    const int32_t ids = 10 + static_cast<int32_t>(random() % 100);
    FriendNetwork network;
    for (int person = 0; person < 300; ++person) {
      std::vector<int32_t> friends(random() % 15);
      for (int32_t& id : friends) id = static_cast<int32_t>(random() % (ids + 10)) - 5;
      network.addPerson(PersonFields{
          .id = static_cast<int32_t>(random() % ids), .hops = static_cast<int32_t>(random() % 4), .friends = friends});
    }
    for (int32_t maxhops : {-1, 1, 3}) {
      SCOPED_TRACE(maxhops);
      size_t met = 0;
      const std::string want = referenceText(network, maxhops, &met);
      for (auto [threads, runEntries] : {std::pair{1, uint64_t{1} << 40}, {3, 1}, {4, 9}}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, runs of " << runEntries << " entries");
        DrawnFriendships drawn(network, maxhops, FriendshipScan::Layout{1, 2}, threads, runEntries);
        std::string text;
        size_t writes = 0;
        drawn.writeAll(
            [](TextChunk& out, const Person& low, const Person& high) {
              out.appendNumber(low.id);
              out.append(' ');
              out.appendNumber(high.id);
              out.append('\n');
            },
            [&](std::string_view chunk) {
              text += chunk;
              ++writes;
            });
        EXPECT_EQ(text, want);
        EXPECT_EQ(drawn.met(), met);
        EXPECT_EQ(drawn.drawn(), static_cast<size_t>(std::count(want.begin(), want.end(), '\n')));
        if (runEntries == 1) {
          EXPECT_GT(writes, 100u);  // a run of every list with friends
        }
      }
    }
  }
}

}  // namespace
