#include "web/robots_txt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr char kToken[] = "mirelt";

// A path and whether the crawler may fetch it.
struct PathCase {
  std::string path;
  bool allowed;
};

TEST(RobotsRulesTest, DecidesPathsAsTheFileSays) {
  const struct {
    const char* what;
    std::string text;
    std::vector<PathCase> paths;
  } cases[] = {
      {"the crawler's own group, not the others",
       "User-agent: otherbot\nDisallow: /\n\n"
       "User-agent: mirelt\nDisallow: /friends.jsp\n\n"
       "User-agent: *\nDisallow: /user.jsp\n",
       {{"/user.jsp?id=1", true}, {"/friends.jsp?id=1&start=0", false}, {"/", true}}},
      {"the * group when no group names the crawler",
       "User-agent: otherbot\nDisallow: /user.jsp\n\nUser-agent: *\nDisallow: /friends.jsp\n",
       {{"/friends.jsp?id=1", false}, {"/user.jsp?id=1", true}}},
      {"no group for the crawler and no * group", "User-agent: otherbot\nDisallow: /\n", {{"/user.jsp?id=1", true}}},
      {"groups naming the crawler merge, in any letter case and with a version",
       "User-agent: mirelt\nDisallow: /a\n\nUser-agent: *\nDisallow: /b\n\nUser-agent: MIRELT/2.0\nDisallow: /c\n",
       {{"/a", false}, {"/b", true}, {"/c", false}}},
      {"a name that only starts like the crawler's is another crawler",
       "User-agent: mireltbot\nDisallow: /\n\nUser-agent: *\nDisallow: /b\n",
       {{"/a", true}, {"/b", false}}},
      {"several user agents in one group, blank lines and other lines between them",
       "User-agent: otherbot\n\nUser-agent: mirelt\nSitemap: http://example.org/map.xml\nDisallow: /private\n"
       "Allow: /private/open\nUser-agent: *\nDisallow: /\n",
       {{"/private/x", false}, {"/private/open/x", true}, {"/public", true}}},
      {"the crawler's group without rules, at the end of the file",
       "User-agent: *\nDisallow: /\n\nUser-agent: mirelt\n",
       {{"/user.jsp?id=1", true}}},
      {"a Crawl-delay is a rule: the User-agent line after it starts a group",
       "User-agent: mirelt\nCrawl-delay: 2\nUser-agent: *\nDisallow: /\n",
       {{"/user.jsp?id=1", true}}},
      {"rules before any User-agent line belong to nobody",
       "Disallow: /\nDisallow: /user.jsp\nUser-agent: *\nDisallow: /friends.jsp\n",
       {{"/", true}, {"/user.jsp?id=1", true}, {"/friends.jsp?id=1", false}}},
      {"a file without User-agent lines", "Disallow: /\n", {{"/", true}, {"/x", true}}},
      {"an empty file", "", {{"/", true}}},
      {"an empty Disallow forbids nothing", "User-agent: *\nDisallow:\nDisallow: # nothing\n", {{"/x", true}}},
      {"the longest match decides",
       "User-agent: *\nDisallow: /user.jsp\nAllow: /user.jsp?id=1\nDisallow: /page\nAllow: /p\n",
       {{"/user.jsp?id=1", true},
        {"/user.jsp?id=10", true},
        {"/user.jsp?id=2", false},
        {"/page1", false},
        {"/pages", false},
        {"/pa", true}}},
      {"Allow wins over a Disallow of the same length, in either order",
       "User-agent: *\nDisallow: /friends\nAllow: /friends\nAllow: /user\nDisallow: /user\n"
       "Disallow: /%62az\nAllow: /baz\n",
       {{"/friends.jsp", true}, {"/user.jsp", true}, {"/baz", true}}},
      {"'*' matches any run of bytes, also none",
       "User-agent: *\nDisallow: /friends*start=40\nDisallow: /*/secret/\nDisallow: *.gif\n",
       {{"/friends.jsp?id=1&start=40", false},
        {"/friends.jsp?id=1&start=400", false},
        {"/friendsstart=40", false},
        {"/friends.jsp?id=1&start=0", true},
        {"/a/b/secret/c", false},
        {"/secret/", true},
        {"/x.gif", false},
        {"/x.gif?y", false}}},
      {"'$' anchors the end, elsewhere it is itself",
       "User-agent: *\nDisallow: /exact$\nDisallow: /*.jsp$\nDisallow: /a$b\n",
       {{"/exact", false},
        {"/exact/", true},
        {"/exactly", true},
        {"/user.jsp", false},
        {"/user.jsp?id=1", true},
        {"/a$b/c", false},
        {"/ab", true}}},
      {"a wildcard match against a longer literal one",
       "User-agent: *\nAllow: /*\nDisallow: /\nDisallow: /user.jsp\nAllow: /*.jsp?id=7$\n",
       {{"/x", true}, {"/user.jsp?id=1", false}, {"/user.jsp?id=7", true}}},
      {"'*' and '$' escaped in the file are themselves",
       "User-agent: *\nDisallow: /star%2A\nDisallow: /cash%24$\n",
       {{"/star*", false}, {"/starlight", true}, {"/cash$", false}, {"/cash$x", true}, {"/cash", true}}},
      {"escapes of unreserved characters, non-ASCII bytes and letter case of hex digits",
       "User-agent: *\nDisallow: /%7Ename\nDisallow: /%62%61%7A\nDisallow: /caf%c3%a9\nDisallow: /stra\xC3\x9F"
       "e\n",
       {{"/~name", false},
        {"/%7ename", false},
        {"/baz", false},
        {"/caf\xC3\xA9", false},
        {"/caf%C3%A9", false},
        {"/stra%C3%9Fe", false},
        {"/stra%c3%9fe", false},
        {"/strasse", true}}},
      {"reserved characters equal their escapes",
       "User-agent: *\nDisallow: /q?u=https://x\nDisallow: /percent%\n",
       {{"/q?u=https%3A%2F%2Fx", false}, {"/q%3Fu=https://x", false}, {"/q?u=http://x", true}, {"/percent%25", false}}},
      {"a pattern without its leading '/'",
       "User-agent: *\nDisallow: private\n",
       {{"/private/x", false}, {"/x", true}}},
      {"a byte order mark, comments, CRLF line ends, blanks and letter case of the keys",
       "\xEF\xBB\xBFUser-agent: mirelt # that is us\r\n  DISALLOW :  /user.jsp  # profiles\r\n"
       "# Disallow: /friends.jsp\r\nallow:/user.jsp?id=1\r\n",
       {{"/user.jsp?id=2", false}, {"/user.jsp?id=1", true}, {"/friends.jsp?id=2", true}}},
      {"lone CR line ends", "User-agent: *\rDisallow: /a\rDisallow: /b", {{"/a", false}, {"/b", false}, {"/c", true}}},
      {"/robots.txt is always allowed, and an empty path is /",
       "User-agent: *\nDisallow: /\n",
       {{"/robots.txt", true}, {"/robots.txt?x=1", true}, {"/", false}, {"", false}, {"/robots.txt2", false}}},
  };
  for (const auto& c : cases) {
    RobotsRules rules = parseRobotsTxt(c.text, kToken);
    for (const PathCase& path : c.paths) {
      EXPECT_EQ(rules.allowed(path.path), path.allowed) << c.what << ": " << path.path;
    }
  }
}

TEST(RobotsRulesTest, CrawlDelayOfTheCrawlersGroup) {
  const struct {
    std::string text;
    std::optional<int64_t> delayMs;
  } cases[] = {
      {"User-agent: mirelt\nCrawl-delay: 2\n", 2000},
      {"User-agent: mirelt\nCrawl-delay: 0.5\n", 500},
      {"User-agent: mirelt\nCrawl-delay: 1.25 # seconds\n", 1250},
      {"User-agent: mirelt\nCrawl-delay: 3.\n", 3000},
      {"User-agent: mirelt\nCrawl-delay: 0\n", 0},
      {"User-agent: mirelt\nCRAWL-DELAY: 1\ncrawl-delay: 4\nCrawl-delay: 2\n", 4000},
      {"User-agent: mirelt\nCrawl-delay: 99999999999999999999\n", kMaxCrawlDelayMs},
      {"User-agent: mirelt\nCrawl-delay: 3601\n", kMaxCrawlDelayMs},
      {"User-agent: mirelt\nCrawl-delay: -1\nCrawl-delay: 1e3\nCrawl-delay: 2s\nCrawl-delay: .\nCrawl-delay:\n",
       std::nullopt},
      {"User-agent: *\nCrawl-delay: 5\n", 5000},
      {"User-agent: otherbot\nCrawl-delay: 5\nUser-agent: mirelt\nDisallow: /x\n", std::nullopt},
      {"User-agent: *\nCrawl-delay: 5\nUser-agent: mirelt\nDisallow: /x\n", std::nullopt},
      {"Crawl-delay: 5\n", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseRobotsTxt(c.text, kToken).crawlDelayMs(), c.delayMs) << c.text;
  }
}

TEST(RobotsRulesTest, ReadsOnlyTheFirstPartOfAHugeFile) {
  const std::string head = "User-agent: *\nDisallow: /early\n";
  const std::string comment = "# filler comment line\n";
  std::string filler;
  while (head.size() + filler.size() + comment.size() < kMaxRobotsTxtBytes - 100) filler += comment;
  // The limit cuts this line after "Disallow: /", which would forbid
  // everything.
  const std::string cutLine = "Disallow: /private-pages-only\n";
  std::string text = head + filler;
  text.append(kMaxRobotsTxtBytes - text.size() - 12, '#');
  text += "\n" + cutLine + "Disallow: /late\n";
  ASSERT_EQ(text.compare(kMaxRobotsTxtBytes - 11, 11, "Disallow: /"), 0);
  RobotsRules rules = parseRobotsTxt(text, kToken);
  EXPECT_FALSE(rules.allowed("/early"));
  EXPECT_TRUE(rules.allowed("/x"));
  EXPECT_TRUE(rules.allowed("/late"));
  EXPECT_TRUE(rules.allowed("/private-pages-only"));
}

TEST(RobotsRulesTest, ProductTokenOfAUserAgent) {
  EXPECT_EQ(productTokenOf("mirelt/Nov 14 2003"), "mirelt");
  EXPECT_EQ(productTokenOf("Mozilla/5.0 (X11; Linux x86_64)"), "Mozilla");
  EXPECT_EQ(productTokenOf("my_crawler-2"), "my_crawler-");
  EXPECT_EQ(productTokenOf("/1.0"), "");
  EXPECT_EQ(productTokenOf(""), "");
}

TEST(RobotsGateTest, DecidesFromTheAnswerToTheRequestForRobotsTxt) {
  const std::string disallowProfiles = "User-agent: *\nDisallow: /user.jsp\n";
  const struct {
    RobotsAnswer answer;
    Status::Code code;
    bool profileAllowed;  // when the code is ok
  } cases[] = {
      {{200, disallowProfiles, "", false}, Status::Code::kOk, false},
      {{204, "", "", false}, Status::Code::kOk, true},
      // A 4xx body is an error page, never rules.
      {{404, disallowProfiles, "", false}, Status::Code::kOk, true},
      {{403, disallowProfiles, "", false}, Status::Code::kOk, true},
      {{410, "", "", false}, Status::Code::kOk, true},
      {{301, "", "", false}, Status::Code::kOk, true},
      {{429, "", "", false}, Status::Code::kIOError, false},
      {{500, disallowProfiles, "", false}, Status::Code::kIOError, false},
      {{503, "", "", false}, Status::Code::kIOError, false},
      {{100, "", "", false}, Status::Code::kIOError, false},
      {{-7, "", "Couldn't connect to server", false}, Status::Code::kIOError, false},
      {{-905, "", "", false}, Status::Code::kIOError, false},
      {{0, "", "", false}, Status::Code::kIOError, false},
      {{-42, "", "interrupted", true}, Status::Code::kCancelled, false},
  };
  for (const auto& c : cases) {
    RobotsGate gate;
    Status status = RobotsGate::fromAnswer(c.answer, kToken, &gate);
    EXPECT_EQ(status.code(), c.code) << c.answer.status << ": " << status.message();
    if (status.ok()) {
      EXPECT_EQ(gate.allowed("/user.jsp?id=1"), c.profileAllowed) << c.answer.status;
      EXPECT_TRUE(gate.allowed("/friends.jsp?id=1")) << c.answer.status;
    } else {
      EXPECT_EQ(status.message().find('\n'), std::string::npos) << status.message();
    }
  }
}

TEST(RobotsGateTest, ErrorSaysWhatTheRequestGave) {
  RobotsGate gate;
  Status refused = RobotsGate::fromAnswer({-7, "", "Couldn't connect to server", false}, kToken, &gate);
  EXPECT_EQ(refused.message(),
            "robots.txt could not be read (status -7, Couldn't connect to server), so no page of the site may be "
            "fetched");
  Status unavailable = RobotsGate::fromAnswer({503, "busy", "", false}, kToken, &gate);
  EXPECT_EQ(unavailable.message(), "robots.txt could not be read (status 503), so no page of the site may be fetched");
}

TEST(RobotsGateTest, LooksAtThePathAndQueryOfAnAddress) {
  RobotsGate gate;
  ASSERT_TRUE(RobotsGate::fromAnswer({200, "User-agent: *\nDisallow: /$\nDisallow: /fs/user.jsp?id=5\n", "", false},
                                     kToken, &gate)
                  .ok());
  const PathCase cases[] = {
      {"http://127.0.0.1:8080/fs/user.jsp?id=5", false},
      {"https://mirror.example.org/fs/user.jsp?id=5#top", false},
      {"http://127.0.0.1:8080/fs/user.jsp?id=6", true},
      {"http://127.0.0.1:8080", false},
      {"http://127.0.0.1:8080#x", false},
      {"http://127.0.0.1:8080?x", true},
      {"/fs/user.jsp?id=5", false},
      {"/fs/friends.jsp?id=5", true},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(gate.allowed(c.path), c.allowed) << c.path;
  }
  EXPECT_TRUE(RobotsGate().allowed("http://127.0.0.1:8080/fs/user.jsp?id=5")) << "a gate of no rules";
}

TEST(RobotsGateTest, RobotsTxtIsAtTheRootOfTheOrigin) {
  EXPECT_EQ(robotsTxtUrl("http://127.0.0.1:8080"), "http://127.0.0.1:8080/robots.txt");
  EXPECT_EQ(robotsTxtUrl("https://example.org/"), "https://example.org/robots.txt");
}

}  // namespace
