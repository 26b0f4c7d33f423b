#include "site/network_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <unordered_set>

#include "site/network_dump.h"

namespace {

bool holds(const std::vector<int32_t>& list, int32_t id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Average over members with two or more friends of the share of their pairs
// of friends that are friends too.
double clusteringCoefficient(const MemberNetwork& network) {
  double sum = 0;
  int counted = 0;
  for (const Member& member : network.members()) {
    const auto& friends = member.friends;
    if (friends.size() < 2) continue;
    std::unordered_set<int32_t> mine(friends.begin(), friends.end());
    long long linkedPairs = 0;
    for (int32_t buddy : friends)
      for (int32_t theirs : network.find(buddy)->friends) linkedPairs += mine.count(theirs);
    sum += static_cast<double>(linkedPairs) / (static_cast<double>(friends.size()) * (friends.size() - 1));
    ++counted;
  }
  return sum / counted;
}

class GeneratedNetwork : public testing::Test {
 protected:
  static void SetUpTestSuite() { network_ = new MemberNetwork(generateNetwork(GeneratorSettings{})); }
  static void TearDownTestSuite() { delete network_; }
  static const MemberNetwork& network() { return *network_; }

 private:
  static MemberNetwork* network_;
};
MemberNetwork* GeneratedNetwork::network_ = nullptr;

TEST_F(GeneratedNetwork, HasTheDefaultSizeAndUniqueIds) {
  ASSERT_EQ(network().size(), 3000u);
  std::set<int32_t> ids;
  for (const Member& member : network().members()) ids.insert(member.id);
  EXPECT_EQ(ids.size(), 3000u);
}

TEST_F(GeneratedNetwork, FriendshipsAreMutualWithoutRepeatsOrSelf) {
  for (const Member& member : network().members()) {
    std::set<int32_t> seen;
    for (int32_t buddy : member.friends) {
      EXPECT_NE(buddy, member.id);
      EXPECT_TRUE(seen.insert(buddy).second) << member.id << " lists " << buddy << " twice";
      const Member* other = network().find(buddy);
      ASSERT_NE(other, nullptr) << buddy;
      EXPECT_TRUE(holds(other->friends, member.id)) << buddy << " does not list " << member.id;
    }
  }
}

TEST_F(GeneratedNetwork, IdsAreScatteredAndPositive) {
  const auto& members = network().members();
  int gaps = 0;
  for (size_t i = 1; i < members.size(); ++i) gaps += members[i].id - members[i - 1].id > 1;
  EXPECT_GT(gaps, 2000);
  EXPECT_GT(members.front().id, 0);
  EXPECT_GT(members.back().id - members.front().id, 1'000'000);
}

TEST_F(GeneratedNetwork, FriendCountsHaveAHeavyTail) {
  size_t withoutFriends = 0, overOnePage = 0, largest = 0, total = 0;
  for (const Member& member : network().members()) {
    size_t count = member.friends.size();
    withoutFriends += count == 0;
    overOnePage += count > 40;
    largest = std::max(largest, count);
    total += count;
  }
  double mean = static_cast<double>(total) / network().size();
  EXPECT_GT(withoutFriends, 0u);
  EXPECT_LT(withoutFriends, network().size() / 10);
  EXPECT_GT(largest, 80u);
  EXPECT_GT(largest, 10 * mean);
  EXPECT_GE(overOnePage, 10u);
}

TEST_F(GeneratedNetwork, FriendsOfFriendsAreOftenFriends) {
  size_t ends = 0;
  for (const Member& member : network().members()) ends += member.friends.size();
  double n = static_cast<double>(network().size());
  double randomGraphClustering = static_cast<double>(ends) / (n * (n - 1));
  EXPECT_GT(clusteringCoefficient(network()), 0.1);
  EXPECT_GT(clusteringCoefficient(network()), 20 * randomGraphClustering);
}

TEST_F(GeneratedNetwork, AFewPercentAreSuspended) {
  size_t suspended = 0;
  for (const Member& member : network().members()) suspended += member.suspended;
  EXPECT_GT(suspended, network().size() / 100);
  EXPECT_LT(suspended, network().size() * 6 / 100);
}

TEST_F(GeneratedNetwork, NamesAndLocationsAreVaried) {
  bool quote = false, backslash = false, accent = false, space = false, noLocation = false;
  for (const Member& member : network().members()) {
    quote |= member.name.find('"') != std::string::npos;
    backslash |= member.name.find('\\') != std::string::npos;
    space |= member.name.find(' ') != std::string::npos;
    accent |= std::any_of(member.name.begin(), member.name.end(),
                          [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    noLocation |= member.location.empty();
  }
  EXPECT_TRUE(quote);
  EXPECT_TRUE(backslash);
  EXPECT_TRUE(accent);
  EXPECT_TRUE(space);
  EXPECT_TRUE(noLocation);
}

TEST(NetworkGenerator, SameSettingsGiveTheSameNetwork) {
  GeneratorSettings settings;
  settings.members = 500;
  settings.seed = 42;
  std::string first = formatDump(generateNetwork(settings));
  EXPECT_EQ(formatDump(generateNetwork(settings)), first);
  settings.seed = 43;
  EXPECT_NE(formatDump(generateNetwork(settings)), first);
}

TEST(NetworkGenerator, TinyNetworksAndTheSuspendedShareAreHonoured) {
  // Up to six members all befriend each other.
  for (int32_t members : {1, 2, 3, 6}) {
    GeneratorSettings settings;
    settings.members = members;
    settings.suspendedShare = 1;
    MemberNetwork network = generateNetwork(settings);
    ASSERT_EQ(network.size(), static_cast<size_t>(members));
    for (const Member& member : network.members()) {
      EXPECT_TRUE(member.suspended);
      EXPECT_EQ(member.friends.size(), static_cast<size_t>(members - 1));
    }
  }
}

}  // namespace
