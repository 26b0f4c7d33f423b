#include "site/start_member.h"

#include <gtest/gtest.h>

#include "site/edge_list.h"
#include "site/network_generator.h"

namespace {

TEST(PickStartMember, TakesAnOrdinaryActiveMemberOfTheLargestGroup) {
  // A group of four (1-2-3-4 in a path, 3 also with 5) and a separate pair.
  MemberNetwork network = networkFromEdges({{100, 101}, {1, 2}, {2, 3}, {3, 4}, {3, 5}}, 1, 0);
  // Counts in the large group: 1, 2, 3, 1, 1; the upper quartile is 2.
  EXPECT_EQ(pickStartMember(network), 2);
}

TEST(PickStartMember, PassesOverSuspendedMembers) {
  std::vector<Member> members = {
      {1, false, "a", "", {2}}, {2, true, "b", "", {1, 3}}, {3, false, "c", "", {2, 4}}, {4, false, "d", "", {3}}};
  EXPECT_EQ(pickStartMember(MemberNetwork(members)), 3);
  for (Member& member : members) member.suspended = true;
  EXPECT_NE(MemberNetwork(members).find(pickStartMember(MemberNetwork(members))), nullptr);
}

TEST(PickStartMember, GeneratedNetworkStartHasAModestListing) {
  MemberNetwork network = generateNetwork(GeneratorSettings{});
  const Member* start = network.find(pickStartMember(network));
  ASSERT_NE(start, nullptr);
  EXPECT_FALSE(start->suspended);
  EXPECT_GE(start->friends.size(), 3u);
  EXPECT_LE(start->friends.size(), 40u);
}

}  // namespace
