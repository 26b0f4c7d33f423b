#include "crawler/page_readers.h"

#include <gtest/gtest.h>

#include "crawler/scripted_site.h"
#include "util/memory_stream.h"

namespace {

// A scripted site and the streams the readers print on.
class PageReadersTest : public testing::Test {
 protected:
  PageReadersTest() {
    settings_.console = console_.file();
    settings_.errors = stderr;
    settings_.web = &site_.web();
  }

  std::string opening(const std::string& target, int status) {
    return "  Opening: '" + site_.url() + target + "' ... status " + std::to_string(status) + "\n";
  }

  ScriptedSite site_;
  MemoryStream console_;
  CrawlSettings settings_;
};

TEST_F(PageReadersTest, ProfilePages) {
  struct Case {
    std::string label;
    ScriptedAnswer answer;
    bool read;
    std::string name, location;
    int type;
    bool printsPerson;
  } cases[] = {
      {"ordinary", {200, profilePage("Anna \"Bee\" Berg", "Lund, Sweden"), {}}, true,
       "Anna \"Bee\" Berg", "Lund, Sweden", 0, true},
      {"suspended, other markers too",
       {200, "<div class=\"heading\">Account Suspended</div>\n" + profilePage("X", "Y"), {}}, true,
       "Unknown", "Unknown", 1, false},
      {"no location marker", {200, "<title>Friendster - Solo\n</title>\n", {}}, true, "Solo", "Unknown", 0,
       true},
      {"name line with CRLF and trailing markup", {200, "Friendster -  Bo </b>\r\nLocation:\r\n\r\n\t Oslo \r\n", {}},
       true, " Bo </b>\r", "Oslo", 0, true},
      {"name marker as the last bytes", {200, "Location:\nx\nParis\nFriendster - ", {}}, true, "", "Paris", 0, true},
      {"location on the last line", {200, "Friendster - Cy\nLocation: here", {}}, true, "Cy", "", 0, true},
      {"location line of white space", {200, "Friendster - Di\nLocation:\n\n \t \r\n", {}}, true, "Di", "", 0, true},
      {"marker in other letter case", {200, "friendster - Ed\nlocation:\n\nX\n", {}}, false, "Unknown", "Unknown", 0,
       false},
      {"error status with a profile body", {500, profilePage("Err", "Or"), {}}, false, "Unknown", "Unknown", 0,
       false},
      {"empty page", {200, "", {}}, false, "Unknown", "Unknown", 0, false},
  };
  int id = 1;
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string target = "/user.jsp?id=" + std::to_string(id);
    site_.answer(target, c.answer);
    std::string printedBefore = console_.text();

    Person person;
    person.id = id;
    PageFailure failure;
    EXPECT_EQ(fetchDetails(person, settings_, &failure), c.read);
    EXPECT_EQ(person.name, c.name);
    EXPECT_EQ(person.location, c.location);
    EXPECT_EQ(person.type, c.type);

    std::string expected = opening(target, c.answer.status);
    if (c.printsPerson) {
      expected += " Person " + std::to_string(id) + ": '" + c.name + "', '" + c.location + "'\n";
    }
    EXPECT_EQ(console_.text().substr(printedBefore.size()), expected);
    if (!c.read) {
      EXPECT_EQ(failure.url, site_.url() + target);
    }
    ++id;
  }
}

TEST_F(PageReadersTest, UnknownMemberIsAFailedRead) {
  Person person;
  person.id = 404;
  PageFailure failure;
  EXPECT_FALSE(fetchDetails(person, settings_, &failure));
  EXPECT_EQ(failure.reason, "status 404");
  EXPECT_EQ(person.name, "Unknown");
}

std::vector<int> range(int from, int count) {
  std::vector<int> ids;
  for (int i = 0; i < count; ++i) ids.push_back(from + i);
  return ids;
}

TEST_F(PageReadersTest, FriendsListingPaging) {
  struct Case {
    std::string label;
    std::vector<std::string> pages;  // page bodies for start 0, 40, 80, ...
    std::vector<int> friends;
    std::string countLine;
  } cases[] = {
      {"no marker", {"<html>nobody</html>"}, {}, "0 friends"},
      {"one friend", {friendsPage({9})}, {9}, "1 friend"},
      {"39 on one page", {friendsPage(range(100, 39))}, range(100, 39), "39 friends"},
      {"exactly 40, then none", {friendsPage(range(100, 40)), friendsPage({})}, range(100, 40), "40 friends"},
      {"45 on a page, next start is 40 higher", {friendsPage(range(1, 45)), friendsPage({99})},
       [] { auto v = range(1, 45); v.push_back(99); return v; }(), "46 friends"},
      {"odd entries",
       {"class=friend href=\"/user.jsp?id=\nclass=friend href=\"/user.jsp?id=-17\">x\n"
        "class=friend href=\"/user.jsp?id=  8 class=friend href=\"/user.jsp?id=6\"\n"
        "class=friend href=\"/user.jsp?id=6\""},
       {0, -17, 8, 6, 6}, "5 friends"},
  };
  int id = 1;
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string expected;
    for (size_t page = 0; page < c.pages.size(); ++page) {
      std::string target = "/friends.jsp?id=" + std::to_string(id) + "&start=" + std::to_string(40 * page);
      site_.answer(target, c.pages[page]);
      expected += opening(target, 200);
    }
    expected += " Person " + std::to_string(id) + ": " + c.countLine + "\n";
    std::string printedBefore = console_.text();

    Person person;
    person.id = id;
    PageFailure failure;
    EXPECT_TRUE(fetchFriends(person, settings_, &failure));
    EXPECT_EQ(person.friends, c.friends);
    EXPECT_EQ(console_.text().substr(printedBefore.size()), expected);
    ++id;
  }
}

TEST_F(PageReadersTest, FriendsAreAppendedToTheListAlreadyHeld) {
  site_.answer("/friends.jsp?id=3&start=0", friendsPage({4}));
  Person person;
  person.id = 3;
  person.friends = {1, 2};
  PageFailure failure;
  EXPECT_TRUE(fetchFriends(person, settings_, &failure));
  EXPECT_EQ(person.friends, (std::vector<int>{1, 2, 4}));
  EXPECT_NE(console_.text().find(" Person 3: 3 friends\n"), std::string::npos);
}

TEST_F(PageReadersTest, ListingThatFailsPartWayLeavesTheFriendsAsTheyWere) {
  struct Case {
    std::string label;
    ScriptedAnswer secondPage;
  } cases[] = {
      {"error status", {500, friendsPage({1, 2}), {}}},
      {"empty page", {200, "", {}}},
  };
  int id = 50;
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    site_.answer("/friends.jsp?id=" + std::to_string(id) + "&start=0", friendsPage(range(1000, 40)));
    site_.answer("/friends.jsp?id=" + std::to_string(id) + "&start=40", c.secondPage);
    Person person;
    person.id = id;
    person.friends = {7};
    PageFailure failure;
    EXPECT_FALSE(fetchFriends(person, settings_, &failure));
    EXPECT_EQ(person.friends, std::vector<int>{7});
    EXPECT_EQ(failure.url, site_.url() + "/friends.jsp?id=" + std::to_string(id) + "&start=40");
    EXPECT_EQ(console_.text().find(" Person " + std::to_string(id)), std::string::npos);
    ++id;
  }
}

}  // namespace
