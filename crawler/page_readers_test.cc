#include "crawler/page_readers.h"

#include <gtest/gtest.h>

#include <optional>

#include "testing/memory_stream.h"
#include "testing/scripted_site.h"

namespace {

// A scripted site and the streams the readers print on.
class PageReadersTest : public testing::Test {
 protected:
  PageReadersTest() {
    settings_.console = console_.file();
    settings_.errors = stderr;
    settings_.web = &site_.web();
  }

  // Reads the member's profile page as a visit does.
  bool fetchDetails(int32_t id, ProfilePage* profile, PageFailure* failure) {
    const std::string url = profileUrl(site_.web().siteRoot(), id);
    return takeProfile(url, site_.web().fetcher().fetch(url, fileConsole(settings_.console)), profile, failure);
  }

  // Reads the member's whole listing as a visit does.
  bool fetchFriends(int32_t id, std::vector<int32_t>* friends, PageFailure* failure) {
    ListingReader listing(id, settings_.maxFriends);
    for (;;) {
      const std::string url = listingUrl(site_.web().siteRoot(), id, listing.nextStart());
      FetchResult fetched = site_.web().fetcher().fetch(url, fileConsole(settings_.console));
      ListingReader::Step step =
          listing.take(url, fetched, fileConsole(settings_.console), fileConsole(settings_.errors), failure);
      if (step == ListingReader::Step::kNextPage) continue;
      *friends = listing.friends();
      return step == ListingReader::Step::kComplete;
    }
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
    bool fetched;
    ProfileRead read;
    std::string name;
    std::optional<std::string> location;
  } cases[] = {
      {"ordinary",
       {200, profilePage("Anna \"Bee\" Berg", "Lund, Sweden"), {}},
       true,
       ProfileRead::kRead,
       "Anna \"Bee\" Berg",
       "Lund, Sweden"},
      {"suspended, other markers too",
       {200, "<div class=\"heading\">Account Suspended</div>\n" + profilePage("X", "Y"), {}},
       true,
       ProfileRead::kSuspended,
       "",
       std::nullopt},
      {"no location marker",
       {200, "<title>Friendster - Solo\n</title>\n", {}},
       true,
       ProfileRead::kRead,
       "Solo",
       std::nullopt},
      {"name line with CRLF and trailing markup",
       {200, "Friendster -  Bo </b>\r\nLocation:\r\n\r\n\t Oslo \r\n", {}},
       true,
       ProfileRead::kRead,
       " Bo </b>\r",
       "Oslo"},
      {"name marker as the last bytes",
       {200, "Location:\nx\nParis\nFriendster - ", {}},
       true,
       ProfileRead::kRead,
       "",
       "Paris"},
      {"location on the last line", {200, "Friendster - Cy\nLocation: here", {}}, true, ProfileRead::kRead, "Cy", ""},
      {"location line of white space",
       {200, "Friendster - Di\nLocation:\n\n \t \r\n", {}},
       true,
       ProfileRead::kRead,
       "Di",
       ""},
      {"marker in other letter case",
       {200, "friendster - Ed\nlocation:\n\nX\n", {}},
       false,
       ProfileRead::kNoName,
       "",
       std::nullopt},
      {"error status with a profile body",
       {500, profilePage("Err", "Or"), {}},
       false,
       ProfileRead::kNoName,
       "",
       std::nullopt},
      {"empty page", {200, "", {}}, false, ProfileRead::kNoName, "", std::nullopt},
  };
  int id = 1;
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string target = "/user.jsp?id=" + std::to_string(id);
    site_.answer(target, c.answer);
    std::string printedBefore = console_.text();

    ProfilePage profile;
    PageFailure failure;
    EXPECT_EQ(fetchDetails(id, &profile, &failure), c.fetched);
    if (c.fetched) {
      EXPECT_EQ(profile.read, c.read);
      EXPECT_EQ(profile.name, c.name);
      EXPECT_EQ(profile.location, c.location);
    } else {
      EXPECT_EQ(failure.url, site_.url() + target);
    }
    EXPECT_EQ(console_.text().substr(printedBefore.size()), opening(target, c.answer.status));
    ++id;
  }
}

TEST_F(PageReadersTest, UnknownMemberIsAFailedRead) {
  ProfilePage profile;
  PageFailure failure;
  EXPECT_FALSE(fetchDetails(404, &profile, &failure));
  EXPECT_EQ(failure.reason, "status 404");
}

std::vector<int> range(int from, int count) {
  std::vector<int> ids;
  for (int i = 0; i < count; ++i) ids.push_back(from + i);
  return ids;
}

std::string listingTarget(int id, int start) {
  return "/friends.jsp?id=" + std::to_string(id) + "&start=" + std::to_string(start);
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
      {"45 on a page, next start is 40 higher",
       {friendsPage(range(1, 45)), friendsPage({99})},
       [] {
         auto v = range(1, 45);
         v.push_back(99);
         return v;
       }(),
       "46 friends"},
      {"odd entries",
       {"class=friend href=\"/user.jsp?id=\nclass=friend href=\"/user.jsp?id=-17\">x\n"
        "class=friend href=\"/user.jsp?id=  8 class=friend href=\"/user.jsp?id=6\"\n"
        "class=friend href=\"/user.jsp?id=6\""},
       {0, -17, 8, 6, 6},
       "5 friends"},
      {"a page that repeats the last ends the listing, its ids kept",
       {friendsPage(range(1, 40)), friendsPage(range(1, 40))},
       [] {
         auto v = range(1, 40);
         auto w = range(1, 40);
         v.insert(v.end(), w.begin(), w.end());
         return v;
       }(),
       "80 friends"},
      {"a page with one new id goes on",
       {friendsPage(range(1, 40)), friendsPage(range(2, 40)), friendsPage({})},
       [] {
         auto v = range(1, 40);
         auto w = range(2, 40);
         v.insert(v.end(), w.begin(), w.end());
         return v;
       }(),
       "80 friends"},
  };
  int id = 1;
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string expected;
    for (size_t page = 0; page < c.pages.size(); ++page) {
      std::string target = listingTarget(id, static_cast<int>(40 * page));
      site_.answer(target, c.pages[page]);
      expected += opening(target, 200);
    }
    expected += " Person " + std::to_string(id) + ": " + c.countLine + "\n";
    std::string printedBefore = console_.text();

    std::vector<int32_t> friends;
    PageFailure failure;
    EXPECT_TRUE(fetchFriends(id, &friends, &failure));
    EXPECT_EQ(friends, c.friends);
    EXPECT_EQ(console_.text().substr(printedBefore.size()), expected);
    ++id;
  }
}

TEST_F(PageReadersTest, ListingThatFailsPartWayPrintsNoCount) {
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
    site_.answer(listingTarget(id, 0), friendsPage(range(1000, 40)));
    site_.answer(listingTarget(id, 40), c.secondPage);
    std::vector<int32_t> friends;
    PageFailure failure;
    EXPECT_FALSE(fetchFriends(id, &friends, &failure));
    EXPECT_EQ(failure.url, site_.url() + listingTarget(id, 40));
    EXPECT_EQ(console_.text().find(" Person " + std::to_string(id)), std::string::npos);
    ++id;
  }
}

TEST_F(PageReadersTest, ListingPastTheLimitIsAFailedRead) {
  // A long listing of new ids: nine full pages, then 39 on the last.
  for (int page = 0; page < 10; ++page) {
    site_.answer(listingTarget(7, 40 * page), friendsPage(range(40 * page, page < 9 ? 40 : 39)));
  }
  struct Case {
    int32_t maxFriends;
    bool read;
    size_t pagesAsked;
  } cases[] = {{100, false, 3}, {398, false, 10}, {399, true, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxFriends);
    settings_.maxFriends = c.maxFriends;
    size_t askedBefore = site_.targets().size();
    std::vector<int32_t> friends;
    PageFailure failure;
    EXPECT_EQ(fetchFriends(7, &friends, &failure), c.read);
    EXPECT_EQ(site_.targets().size() - askedBefore, c.pagesAsked);
    if (c.read) {
      EXPECT_EQ(friends.size(), 399u);
    } else {
      EXPECT_EQ(failure.url, site_.url() + listingTarget(7, 40 * (static_cast<int>(c.pagesAsked) - 1)));
      EXPECT_EQ(failure.reason,
                "the listing holds more than " + std::to_string(c.maxFriends) + " friends (QUORVALE_MAX_FRIENDS)");
    }
  }
}

TEST_F(PageReadersTest, IdsOutsideThirtyTwoBitsAreLeftOutButCountAsMarkers) {
  std::string page;
  const char* texts[] = {
      "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967297", "99999999999999999999", "  12\"", "+5",
      "",           "x"};
  for (const char* text : texts) page += std::string("<a class=friend href=\"/user.jsp?id=") + text + "\n";
  std::vector<int32_t> friends;
  FriendsPage read = readFriendsPage(page, &friends);
  EXPECT_EQ(read.markers, 10);
  EXPECT_EQ(read.outOfRange, 4);
  EXPECT_EQ(friends, (std::vector<int32_t>{INT32_MAX, INT32_MIN, 12, 5, 0, 0}));

  // Through a fetch, each page with such ids says so once on the error stream.
  MemoryStream errors;
  settings_.errors = errors.file();
  site_.answer(listingTarget(9, 0), page);
  PageFailure failure;
  EXPECT_TRUE(fetchFriends(9, &friends, &failure));
  EXPECT_EQ(errors.text(),
            "quorvale: " + site_.url() + listingTarget(9, 0) + ": left out 4 friend ids outside 32 bits\n");
}

TEST_F(PageReadersTest, AMillionLinksOnOneLine) {
  std::string page;
  const std::string marker = "<a class=friend href=\"/user.jsp?id=";
  for (int id = 0; id < 1000000; ++id) page += marker + std::to_string(id) + "\">x</a>";
  std::vector<int32_t> friends;
  FriendsPage read = readFriendsPage(page, &friends);
  EXPECT_EQ(read.markers, 1000000);
  ASSERT_EQ(friends.size(), 1000000u);
  for (int id = 0; id < 1000000; ++id) {
    if (friends[id] != id) FAIL() << "entry " << id << " is " << friends[id];
  }
}

// An answer that ended, after redirects, at finalUrl.
FetchResult redirectedTo(const std::string& finalUrl, bool onSite, std::string page) {
  FetchResult fetched;
  fetched.outcome = FetchOutcome::kAnswered;
  fetched.httpStatus = 200;
  fetched.page = std::move(page);
  fetched.finalUrl = finalUrl;
  fetched.redirects = 1;
  fetched.finalOnSite = onSite;
  return fetched;
}

TEST(RedirectedPagesTest, TheSitesLoginPageIsToldApartFromOtherRedirects) {
  const std::string url = "http://site.test/user.jsp?id=7";
  const char* kAsksToLogIn = "the site asks to log in";
  struct Case {
    std::string finalUrl;
    bool onSite;
    bool login;
  } cases[] = {
      {"http://site.test/login.jsp", true, true},
      {"http://site.test/account/login?next=%2Fuser.jsp", true, true},
      {"http://elsewhere.test/login.jsp", false, false},           // another site's login is not this site's
      {"http://site.test/user.jsp?id=7&then=login", true, false},  // only the path counts
      {"http://site.test/welcome.jsp", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.finalUrl);
    const FetchResult fetched = redirectedTo(c.finalUrl, c.onSite, "<html>Please sign in</html>");
    ProfilePage profile;
    PageFailure failure;
    EXPECT_FALSE(takeProfile(url, fetched, &profile, &failure));
    EXPECT_EQ(failure.url, url);
    EXPECT_EQ(failure.reason.find(kAsksToLogIn) != std::string::npos, c.login) << failure.reason;
    EXPECT_EQ(failure.reason.find("QUORVALE_EMAIL and QUORVALE_PASSWORD") != std::string::npos, c.login);
    EXPECT_NE(failure.reason.find(c.finalUrl), std::string::npos) << failure.reason;

    // A listing page that was moved anywhere is a failed read, not the end
    // of the listing, even when the page it ended at looks like one.
    ListingReader listing(7, 1000);
    const std::string listing0 = "http://site.test/friends.jsp?id=7&start=0";
    EXPECT_EQ(listing.take(
                  listing0, redirectedTo(c.finalUrl, c.onSite, "no friends here"), [](std::string_view) {},
                  [](std::string_view) {}, &failure),
              ListingReader::Step::kFailed);
    EXPECT_EQ(failure.url, listing0);
    EXPECT_EQ(failure.reason.find(kAsksToLogIn) != std::string::npos, c.login) << failure.reason;
    EXPECT_TRUE(listing.friends().empty());
  }
}

TEST(StatedListingLengthTest, ReadsTheLengthAListingPageStates) {
  struct Case {
    std::string page;
    std::optional<int64_t> length;
  } cases[] = {
      {"<p>Showing 41 - 80 of 325 friends | <a href=x>", 325},
      {"<p>Showing 1 - 1 of 1 friend | back", 1},
      {"<p>No more friends to show. | back", std::nullopt},
      {"<p>Showing 1 - 40 of many friends", std::nullopt},
      {"<p>Showing 1 - 40 of 99 people", std::nullopt},
      {"<p>Showing 1 - 40\nof 99 friends", std::nullopt},  // not on its line
  };
  for (const Case& c : cases) EXPECT_EQ(statedListingLength(c.page), c.length) << c.page;
}

}  // namespace
