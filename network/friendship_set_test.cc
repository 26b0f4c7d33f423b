#include "network/friendship_set.h"

#include <climits>
#include <random>
#include <set>
#include <utility>

#include "gtest/gtest.h"

namespace {

TEST(FriendshipSetTest, PairIsTheSameInEitherOrder) {
  FriendshipSet set;
  EXPECT_TRUE(set.insert(3, 9));
  EXPECT_FALSE(set.insert(9, 3));
  EXPECT_FALSE(set.insert(3, 9));
  EXPECT_TRUE(set.insert(3, 3));
  EXPECT_FALSE(set.insert(3, 3));
  EXPECT_EQ(set.size(), 2u);
}

// Pairs whose keys lie next to the free-slot marker, or at the ends of the
// id range, are friendships like any other.
TEST(FriendshipSetTest, ExtremeIdsAreOrdinaryPairs) {
  const std::pair<int32_t, int32_t> pairs[] = {{0, 1}, {1, 0}, {0, 0}, {1, 1}, {-1, -1}, {-1, 0},
                                               {INT_MIN, INT_MAX}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}};
  FriendshipSet set;
  std::set<std::pair<int32_t, int32_t>> reference;
  for (auto [a, b] : pairs) {
    bool isNew = reference.insert(std::minmax(a, b)).second;
    EXPECT_EQ(set.insert(a, b), isNew) << a << "," << b;
  }
  EXPECT_EQ(set.size(), reference.size());
}

TEST(FriendshipSetTest, KeepsEveryPairWhileItGrows) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> id(-3000, 3000);
  FriendshipSet set;
  std::set<std::pair<int32_t, int32_t>> reference;
  for (int i = 0; i < 200000; ++i) {
    int32_t a = id(random), b = id(random);
    ASSERT_EQ(set.insert(a, b), reference.insert(std::minmax(a, b)).second) << i;
  }
  EXPECT_EQ(set.size(), reference.size());
}

}  // namespace
