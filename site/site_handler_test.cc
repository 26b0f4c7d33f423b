#include "site/site_handler.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/crawler_view.h"
#include "site/warc_replay.h"
#include "testing/archived_exchanges.h"
#include "testing/temp_dir.h"

namespace {

constexpr char kLogin[] = "friendster_email=demo@example.com; friendster_password=demo";

// Member 10 with friends 20 (suspended) and 30; 30 lists 10 and 20 back.
MemberNetwork smallNetwork() {
  return MemberNetwork({Member{10, false, "Anna \"Bee\" Berg", "Lund, Sweden", {20, 30}},
                        Member{20, true, "Hidden", "Nowhere", {10, 30}}, Member{30, false, "DJ \\m/", "", {10, 20}}});
}

SiteRequest get(const std::string& target, const std::string& cookies = kLogin) {
  SiteRequest request;
  request.target = target;
  size_t query = target.find('?');
  request.path = target.substr(0, query);
  if (query != std::string::npos) {
    std::string rest = target.substr(query + 1);
    while (!rest.empty()) {
      std::string pair = rest.substr(0, rest.find('&'));
      rest.erase(0, pair.size() + (pair.size() < rest.size() ? 1 : 0));
      size_t equals = pair.find('=');
      request.params.emplace(pair.substr(0, equals), equals == std::string::npos ? "" : pair.substr(equals + 1));
    }
  }
  request.cookies = cookies;
  return request;
}

class SiteHandlerTest : public testing::Test {
 protected:
  SiteAnswer answer(const SiteRequest& request) {
    SiteHandler handler(network_, settings_, [] { return std::string("S1"); });
    return handler.handle(request);
  }
  MemberNetwork network_ = smallNetwork();
  HandlerSettings settings_;
};

TEST_F(SiteHandlerTest, EveryPageButLoginNeedsTheLoginCookies) {
  const char* wrongCookies[] = {"", "friendster_email=demo@example.com", "friendster_password=demo",
                                "friendster_email=demo@example.com; friendster_password=Demo",
                                "friendster_email=other@example.com; friendster_password=demo"};
  for (const char* target : {"/user.jsp?id=10", "/friends.jsp?id=10&start=0", "/", "/nope"}) {
    for (const char* cookies : wrongCookies) {
      SiteAnswer redirected = answer(get(target, cookies));
      EXPECT_EQ(redirected.status, 302) << target << " with " << cookies;
      EXPECT_EQ(redirected.location, "/login.jsp");
    }
  }
  SiteAnswer login = answer(get("/login.jsp", ""));
  EXPECT_EQ(login.status, 200);
  EXPECT_FALSE(viewProfile(login.body).hasName);
  EXPECT_EQ(answer(get("/user.jsp?id=10")).status, 200);
}

TEST_F(SiteHandlerTest, LoginFormSetsTheCookiesOnlyForTheAccount) {
  SiteRequest form = get("/login.jsp", "JSESSIONID=S0");
  form.method = "POST";
  form.params = {{"email", "demo@example.com"}, {"password", "demo"}};
  SiteAnswer accepted = answer(form);
  EXPECT_EQ(accepted.status, 302);
  EXPECT_EQ(accepted.location, "/");
  EXPECT_EQ(accepted.setCookies, (std::vector<std::string>{"friendster_email=demo@example.com; Path=/",
                                                           "friendster_password=demo; Path=/"}));
  form.params = {{"email", "demo@example.com"}, {"password", "demo!"}};
  SiteAnswer refused = answer(form);
  EXPECT_EQ(refused.status, 200);
  EXPECT_TRUE(refused.setCookies.empty());
  EXPECT_NE(refused.body.find("not right"), std::string::npos);
}

TEST_F(SiteHandlerTest, HandsOutASessionCookieToClientsWithoutOne) {
  for (const char* target : {"/login.jsp", "/user.jsp?id=10", "/user.jsp?id=999"}) {
    EXPECT_EQ(answer(get(target, kLogin)).setCookies, std::vector<std::string>{"JSESSIONID=S1; Path=/"}) << target;
    EXPECT_TRUE(answer(get(target, std::string(kLogin) + "; JSESSIONID=S1")).setCookies.empty()) << target;
  }
  EXPECT_EQ(answer(get("/user.jsp?id=10", "")).setCookies.size(), 1u);  // on the redirect too
  std::string id = SiteHandler::randomSessionId();
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_NE(id, SiteHandler::randomSessionId());
}

TEST_F(SiteHandlerTest, ServesProfilesSuspensionsAndListings) {
  ProfileView anna = viewProfile(answer(get("/user.jsp?id=10")).body);
  EXPECT_EQ(anna.name, "Anna \"Bee\" Berg");
  EXPECT_EQ(anna.location, "Lund, Sweden");
  SiteAnswer hidden = answer(get("/user.jsp?id=20"));
  EXPECT_EQ(hidden.status, 200);
  EXPECT_TRUE(viewProfile(hidden.body).suspended);
  // A suspended member's listing is still there.
  EXPECT_EQ(viewFriendIds(answer(get("/friends.jsp?id=20&start=0")).body), (std::vector<int32_t>{10, 30}));
}

TEST_F(SiteHandlerTest, ListingStartIsReadLeniently) {
  const std::vector<int32_t> all = {20, 30}, fromSecond = {30}, none = {};
  struct Case {
    const char* target;
    std::vector<int32_t> ids;
  };
  const Case cases[] = {
      {"/friends.jsp?id=10", all},
      {"/friends.jsp?id=10&start=", all},
      {"/friends.jsp?id=10&start=abc", all},
      {"/friends.jsp?id=10&start=-40", all},
      {"/friends.jsp?id=10&start=-99999999999999999999", all},
      {"/friends.jsp?id=10&start=1", fromSecond},
      {"/friends.jsp?id=10&start=1x", fromSecond},
      {"/friends.jsp?id=10&start=2", none},
      {"/friends.jsp?id=10&start=40", none},
      {"/friends.jsp?id=10&start=99999999999999999999", none},
  };
  for (const Case& c : cases) {
    SiteAnswer listing = answer(get(c.target));
    EXPECT_EQ(listing.status, 200) << c.target;
    EXPECT_EQ(viewFriendIds(listing.body), c.ids) << c.target;
  }
}

TEST_F(SiteHandlerTest, UnknownMembersAndPagesAnswer404) {
  for (const char* target : {"/user.jsp?id=11", "/user.jsp", "/user.jsp?id=", "/user.jsp?id=abc", "/user.jsp?id=10x",
                             "/user.jsp?id=4294967306", "/friends.jsp?id=11&start=0", "/friends.jsp?start=0",
                             "/friends.jsp?id=-2147483648", "/nothing.jsp?id=10"}) {
    SiteAnswer missing = answer(get(target));
    EXPECT_EQ(missing.status, 404) << target;
    EXPECT_FALSE(viewProfile(missing.body).hasName) << target;
    EXPECT_TRUE(viewFriendIds(missing.body).empty()) << target;
  }
}

TEST_F(SiteHandlerTest, RobotsTxtNeedsNoLoginAndAnswersAsTold) {
  const struct {
    std::optional<std::string> text;
    int status;
    int answered;
    bool bodyIsText;
  } cases[] = {
      {std::nullopt, 0, 404, false},
      {"User-agent: *\nDisallow: /\n", 0, 200, true},
      {"", 0, 200, true},
      {"User-agent: *\nDisallow: /\n", 503, 503, false},
      {std::nullopt, 500, 500, false},
      {"User-agent: *\nDisallow: /\n", 404, 404, false},
      {"User-agent: *\nDisallow: /x\n", 203, 203, true},
  };
  for (const auto& c : cases) {
    settings_.robotsTxt = c.text;
    settings_.robotsStatus = c.status;
    SiteAnswer robots = answer(get("/robots.txt", ""));
    EXPECT_EQ(robots.status, c.answered) << c.status;
    EXPECT_TRUE(robots.location.empty());
    if (c.bodyIsText) {
      EXPECT_EQ(robots.body, *c.text);
    } else {
      EXPECT_NE(robots.body, c.text.value_or("")) << c.status;
    }
  }
}

TEST_F(SiteHandlerTest, RobotsTxtIsSentOnAsToldBeforeItAnswers) {
  settings_.robotsTxt = "User-agent: *\nDisallow: /\n";
  settings_.robotsRedirect = 307;
  settings_.robotsHops = 3;
  const struct {
    const char* target;
    int status;
    const char* location;
  } cases[] = {
      {"/robots.txt", 307, "/robots.txt?hop=1"},       {"/robots.txt?hop=1", 307, "/robots.txt?hop=2"},
      {"/robots.txt?hop=2", 307, "/robots.txt?hop=3"}, {"/robots.txt?hop=3", 200, ""},
      {"/robots.txt?hop=x", 307, "/robots.txt?hop=1"},
  };
  for (const auto& c : cases) {
    SiteAnswer robots = answer(get(c.target, ""));
    EXPECT_EQ(robots.status, c.status) << c.target;
    EXPECT_EQ(robots.location, c.location) << c.target;
  }
  settings_.robotsLocation = "http://central.test/robots.txt";
  EXPECT_EQ(answer(get("/robots.txt?hop=2", "")).location, "http://central.test/robots.txt");
  EXPECT_EQ(answer(get("/robots.txt?hop=1", "")).location, "/robots.txt?hop=2");

  settings_.robotsRedirect = 0;
  settings_.robotsStallMs = 300;
  SiteAnswer slow = answer(get("/robots.txt", ""));
  EXPECT_EQ(slow.status, 200);
  EXPECT_EQ(slow.delivery, Delivery::kStallPartWay);
  EXPECT_EQ(slow.stallAfterBytes, slow.body.size() / 2);
  EXPECT_EQ(slow.stallMs, 300);
}

TEST_F(SiteHandlerTest, HomeLeadsToTheStartMember) {
  settings_.startMember = 30;
  SiteAnswer home = answer(get("/"));
  EXPECT_EQ(home.status, 302);
  EXPECT_EQ(home.location, "/user.jsp?id=30");
}

TEST_F(SiteHandlerTest, MemberFaultsHitOnlyThatMembersProfile) {
  settings_.failIds = {10};
  settings_.offsiteIds = {30};
  settings_.offsiteUrl = "http://elsewhere.test/page";
  settings_.stallIds = {20};
  settings_.stallMs = 1234;
  settings_.expireIds = {30};
  EXPECT_EQ(answer(get("/user.jsp?id=10")).status, 500);
  EXPECT_FALSE(viewProfile(answer(get("/user.jsp?id=10")).body).hasName);
  EXPECT_EQ(answer(get("/friends.jsp?id=10&start=0")).status, 200);

  SiteAnswer offsite = answer(get("/user.jsp?id=30"));
  EXPECT_EQ(offsite.status, 302);
  EXPECT_EQ(offsite.location, "http://elsewhere.test/page");

  SiteAnswer stalled = answer(get("/user.jsp?id=20"));
  EXPECT_EQ(stalled.delivery, Delivery::kStallPartWay);
  EXPECT_GT(stalled.stallAfterBytes, 0u);
  EXPECT_LT(stalled.stallAfterBytes, stalled.body.size());
  EXPECT_EQ(stalled.stallMs, 1234);
  EXPECT_EQ(answer(get("/friends.jsp?id=20&start=0")).delivery, Delivery::kWhole);

  // The login runs out after the first page of 30's listing.
  EXPECT_EQ(answer(get("/friends.jsp?id=30&start=0")).status, 200);
  SiteAnswer expired = answer(get("/friends.jsp?id=30&start=40"));
  EXPECT_EQ(expired.status, 302);
  EXPECT_EQ(expired.location, "/login.jsp");
  EXPECT_EQ(answer(get("/friends.jsp?id=10&start=40")).status, 200);
}

TEST_F(SiteHandlerTest, LoopRedirectsNeverReachAPage) {
  settings_.loopIds = {10};
  SiteHandler handler(network_, settings_);
  std::string target = "/user.jsp?id=10";
  std::vector<std::string> visited;
  for (int hop = 0; hop < 6; ++hop) {
    SiteAnswer step = handler.handle(get(target));
    ASSERT_EQ(step.status, 302) << target;
    visited.push_back(step.location);
    target = step.location;
  }
  EXPECT_EQ(visited[0], "/user.jsp?id=10&loop=1");
  EXPECT_EQ(visited[1], "/user.jsp?id=10");
  EXPECT_EQ(visited[4], visited[0]);
}

TEST_F(SiteHandlerTest, RandomFaultsHitMemberPagesOnlyAfterTheLogin) {
  settings_.serverErrorRate = 1;
  EXPECT_EQ(answer(get("/user.jsp?id=10")).status, 500);
  EXPECT_EQ(answer(get("/friends.jsp?id=10&start=0")).status, 500);
  EXPECT_EQ(answer(get("/user.jsp?id=10", "")).status, 302);
  EXPECT_EQ(answer(get("/login.jsp")).status, 200);
  EXPECT_EQ(answer(get("/user.jsp?id=10")).retryAfter, "");
  settings_.retryAfterSeconds = 0;
  EXPECT_EQ(answer(get("/friends.jsp?id=10&start=0")).retryAfter, "0");

  settings_.serverErrorRate = 0;
  settings_.dropRate = 1;
  EXPECT_EQ(answer(get("/user.jsp?id=10")).delivery, Delivery::kDrop);
  EXPECT_EQ(answer(get("/friends.jsp?id=10&start=0")).delivery, Delivery::kDrop);
  EXPECT_EQ(answer(get("/login.jsp")).delivery, Delivery::kWhole);
}

TEST_F(SiteHandlerTest, FixedFaultsGiveEveryRequestOfAPageTheSameAnswer) {
  settings_.serverErrorRate = 0.4;
  settings_.dropRate = 0.2;
  for (bool fixed : {false, true}) {
    SCOPED_TRACE(fixed ? "fixed" : "counted");
    settings_.fixedFaults = fixed;
    SiteHandler handler(network_, settings_);
    int changed = 0, failing = 0;
    for (int start = 0; start < 4000; start += 40) {
      const std::string target = "/friends.jsp?id=10&start=" + std::to_string(start);
      auto outcome = [&] {
        SiteAnswer answer = handler.handle(get(target));
        return answer.delivery == Delivery::kDrop ? -1 : answer.status;
      };
      const int first = outcome();
      failing += first != 200;
      for (int again = 0; again < 3; ++again) changed += outcome() != first;
    }
    EXPECT_GT(failing, 30);
    if (fixed) {
      EXPECT_EQ(changed, 0);
    } else {
      EXPECT_GT(changed, 30);
    }
  }
}

TEST_F(SiteHandlerTest, AnArchiveIsServedBehindTheSameLogin) {
  TempDir dir;
  WarcReplay replay;
  ASSERT_TRUE(
      replay
          .addFile(writeArchive(
              dir.file("crawl"),
              {archivedAnswer("/user.jsp?id=77",
                              "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nSet-Cookie: JSESSIONID=OLD; Path=/",
                              "<p>archived"),
               archivedAnswer("/robots.txt", "HTTP/1.1 200 OK\r\nContent-Type: text/plain", "Disallow:\n")}))
          .ok());
  settings_.replay = &replay;
  // The network's own pages are not served, whatever it holds.
  SiteAnswer archived = answer(get("/user.jsp?id=77"));
  EXPECT_EQ(archived.status, 200);
  EXPECT_EQ(archived.body, "<p>archived");
  ASSERT_TRUE(archived.archivedHeaders.has_value());
  EXPECT_EQ(*archived.archivedHeaders, (std::vector<std::pair<std::string, std::string>>{
                                           {"Content-Type", "text/html"}, {"Set-Cookie", "JSESSIONID=OLD; Path=/"}}));
  EXPECT_TRUE(archived.setCookies.empty());  // the archived answer's cookie is the one sent
  for (const char* target : {"/user.jsp?id=10", "/user.jsp?id=77&x=1", "/"}) {
    SiteAnswer missing = answer(get(target));
    EXPECT_EQ(missing.status, 404) << target;
    EXPECT_FALSE(missing.archivedHeaders.has_value());
    EXPECT_EQ(missing.setCookies, std::vector<std::string>{"JSESSIONID=S1; Path=/"});
  }
  // Without the login, every page but the login page and robots.txt leads
  // to the login page.
  for (const char* cookies : {"", "friendster_email=demo@example.com; friendster_password=nope"})
    EXPECT_EQ(answer(get("/user.jsp?id=77", cookies)).location, "/login.jsp");
  EXPECT_EQ(answer(get("/robots.txt", "")).body, "Disallow:\n");
  SiteAnswer login = answer(get("/login.jsp", ""));
  EXPECT_EQ(login.status, 200);
  EXPECT_FALSE(login.archivedHeaders.has_value());
  SiteRequest form = get("/login.jsp", "JSESSIONID=S0");
  form.method = "POST";
  form.params = {{"email", "demo@example.com"}, {"password", "demo"}};
  EXPECT_EQ(answer(form).setCookies.size(), 2u);
}

}  // namespace
