#include "site/pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "site/network_generator.h"
#include "testing/crawler_view.h"

namespace {

const std::vector<std::string> kHostileNames = {"Anna \"Bee\" Berg",      "DJ \\m/",     "Zoë Ångström-Núñez",
                                                "C:\\> Geek's \"quote\"", "Kat \\n Kit", "x",
                                                "Friendster fan - 2003"};

// Member 1 with count friends (ids 100, 101, ...), each listing member 1.
MemberNetwork starNetwork(size_t count) {
  std::vector<Member> members(1);
  members[0].id = 1;
  members[0].name = "Centre";
  members[0].location = "Lund, Sweden";
  for (size_t i = 0; i < count; ++i) {
    Member buddy;
    buddy.id = static_cast<int32_t>(100 + i);
    buddy.name = kHostileNames[i % kHostileNames.size()];
    buddy.friends = {1};
    members[0].friends.push_back(buddy.id);
    members.push_back(buddy);
  }
  return MemberNetwork(std::move(members));
}

// Reads a whole listing as a crawler does: pages of 40 from start 0 until a
// page holds fewer than 40 friends.
std::vector<int32_t> crawlListing(const Member& member, const MemberNetwork& network, int* pagesRead) {
  std::vector<int32_t> ids;
  *pagesRead = 0;
  for (size_t start = 0;; start += 40) {
    std::vector<int32_t> onPage = viewFriendIds(friendsPage(member, network, start));
    ++*pagesRead;
    EXPECT_LE(onPage.size(), kFriendsPerPage);
    ids.insert(ids.end(), onPage.begin(), onPage.end());
    if (onPage.size() < 40) return ids;
  }
}

TEST(ProfilePage, ShowsHostileNamesAndLocationsExactly) {
  const std::vector<std::string> locations = {"Lund, Sweden", "", "São Paulo, Brazil", "\"The Big Apple\", NY",
                                              "Earth \\ Milky Way"};
  std::vector<Member> members;
  for (size_t i = 0; i < kHostileNames.size(); ++i) {
    Member member;
    member.id = i == 0 ? -2147483647 - 1 : static_cast<int32_t>(2147483647 - i);
    member.name = kHostileNames[i];
    member.location = locations[i % locations.size()];
    members.push_back(member);
  }
  for (size_t i = 0; i < members.size(); ++i)
    for (size_t k = 0; k < members.size(); ++k)
      if (k != i) members[i].friends.push_back(members[k].id);
  MemberNetwork network(members);

  for (const Member& member : network.members()) {
    SCOPED_TRACE(member.name);
    std::string page = profilePage(member, network);
    ProfileView view = viewProfile(page);
    EXPECT_FALSE(view.suspended);
    EXPECT_TRUE(view.hasName);
    EXPECT_EQ(view.name, member.name);
    EXPECT_TRUE(view.hasLocation);
    EXPECT_EQ(view.location, member.location);
    // The friend thumbnails link members without the listing's marker.
    EXPECT_TRUE(viewFriendIds(page).empty());
    EXPECT_NE(page.find("/user.jsp?id=" + std::to_string(member.friends[0])), std::string::npos);
  }
}

TEST(ProfilePage, MemberWithoutFriendsStillReads) {
  MemberNetwork network = starNetwork(0);
  ProfileView view = viewProfile(profilePage(network.members()[0], network));
  EXPECT_EQ(view.name, "Centre");
  EXPECT_EQ(view.location, "Lund, Sweden");
}

TEST(SuspendedPage, ReadsAsSuspended) { EXPECT_TRUE(viewProfile(suspendedPage()).suspended); }

TEST(OtherPages, CarryNoMarkerThatAMemberPageHas) {
  for (const std::string& page :
       {loginPage(false), loginPage(true), memberNotFoundPage(), pageNotFoundPage(), serverErrorPage()}) {
    ProfileView view = viewProfile(page);
    EXPECT_FALSE(view.suspended);
    EXPECT_FALSE(view.hasName);
    EXPECT_EQ(page.find("Location:"), std::string::npos);
    EXPECT_TRUE(viewFriendIds(page).empty());
  }
}

TEST(FriendsPage, CrawledListingMatchesTheMembersFriends) {
  struct Case {
    size_t friends;
    int pages;  // that a crawler reads
  };
  for (Case c : {Case{0, 1}, Case{1, 1}, Case{39, 1}, Case{40, 2}, Case{41, 2}, Case{80, 3}, Case{85, 3}}) {
    SCOPED_TRACE(c.friends);
    MemberNetwork network = starNetwork(c.friends);
    const Member& centre = *network.find(1);
    int pagesRead = 0;
    EXPECT_EQ(crawlListing(centre, network, &pagesRead), centre.friends);
    EXPECT_EQ(pagesRead, c.pages);
  }
}

TEST(FriendsPage, StartsAtAnyPositionAndIsEmptyPastTheEnd) {
  MemberNetwork network = starNetwork(50);
  const Member& centre = *network.find(1);
  std::vector<int32_t> fromFive(centre.friends.begin() + 5, centre.friends.begin() + 45);
  EXPECT_EQ(viewFriendIds(friendsPage(centre, network, 5)), fromFive);
  for (size_t start : {size_t{50}, size_t{51}, size_t{4000}, static_cast<size_t>(-1)}) {
    std::string page = friendsPage(centre, network, start);
    EXPECT_TRUE(viewFriendIds(page).empty()) << start;
    EXPECT_NE(page.find("previous"), std::string::npos) << start;
  }
}

TEST(FriendsPage, LinksToThePreviousAndNextPages) {
  MemberNetwork network = starNetwork(85);
  const Member& centre = *network.find(1);
  std::string first = friendsPage(centre, network, 0);
  std::string middle = friendsPage(centre, network, 40);
  std::string last = friendsPage(centre, network, 80);
  EXPECT_EQ(first.find("previous"), std::string::npos);
  EXPECT_NE(first.find("/friends.jsp?id=1&amp;start=40\">next"), std::string::npos);
  EXPECT_NE(middle.find("/friends.jsp?id=1&amp;start=0\">&laquo; previous"), std::string::npos);
  EXPECT_NE(middle.find("/friends.jsp?id=1&amp;start=80\">next"), std::string::npos);
  EXPECT_EQ(last.find("next"), std::string::npos);
}

TEST(Pages, EveryGeneratedMemberReadsBackExactly) {
  GeneratorSettings settings;
  settings.seed = 7;
  MemberNetwork network = generateNetwork(settings);
  for (const Member& member : network.members()) {
    ProfileView view = viewProfile(profilePage(member, network));
    ASSERT_EQ(view.name, member.name) << member.id;
    ASSERT_EQ(view.location, member.location) << member.id;
    int pagesRead = 0;
    ASSERT_EQ(crawlListing(member, network, &pagesRead), member.friends) << member.id;
  }
}

}  // namespace
