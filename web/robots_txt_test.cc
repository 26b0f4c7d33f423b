/*
 * Feeds small robots.txt texts to parseRobotsTxt and asks the resulting RobotsRules about paths,
 * then goes one layer up, where RobotsGate turns the status and body of an answer into rules or an
 * error and cuts a full address down to its path and query. The larger tests are tables: a row
 * holds a file, an answer or an address with what must come of it, and a loop below the table
 * checks each row. A new rule of matching is best added as a row with a path on either side of it.
 */
#include "web/robots_txt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The crawler these tests speak for. The files in the tables name it literally, so changing it
// here alone would send their "mirelt" groups to nobody and let the "*" groups decide.
constexpr char kToken[] = "mirelt";

// The example of RFC 9309, §5.1.
constexpr char kRfcSimpleExample[] =
    "User-Agent: *\nDisallow: *.gif$\nDisallow: /example/\nAllow: /publications/\n\n"
    "User-Agent: foobot\nDisallow:/\nAllow:/example/page.html\nAllow:/example/allowed.gif\n\n"
    "User-Agent: barbot\nUser-Agent: bazbot\nDisallow: /example/page.html\n\n"
    "User-Agent: quxbot\n\nEOF\n";

// A path and whether the crawler may fetch it.
struct PathCase {
  // Handed to allowed() as it stands, escapes included. The table of RobotsGate addresses below
  // puts whole URLs here too.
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
      {"§2.1, §2.2.4: a Crawl-delay ends no group, so the User-agent lines around it name one",
       "User-agent: mirelt\nCrawl-delay: 0.01\n\nUser-agent: *\nDisallow: /friends.jsp\n",
       {{"/friends.jsp?id=1&start=0", false}, {"/user.jsp?id=1", true}}},
      {"§2.2.4: nor does a Sitemap or an unknown record",
       "User-agent: mirelt\nSitemap: http://example.org/map.xml\nRequest-rate: 1/5\nUser-agent: otherbot\n"
       "Disallow: /friends.jsp\n\nUser-agent: *\nDisallow: /\n",
       {{"/friends.jsp?id=1&start=0", false}, {"/user.jsp?id=1", true}}},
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
      {"§2.2.2, §2.2.3: '*' and a literal take an escape whole, never the hex digits of one",
       "User-agent: *\nDisallow: /friends.jsp\nAllow: /friends.jsp*6start=0\nDisallow: /caf*9\nDisallow: /*C3\n"
       "Disallow: /*2F\n",
       {{"/friends.jsp?id=771514&start=0", false},
        {"/friends.jsp?id=6start=0", true},
        {"/caf\xC3\xA9", true},
        {"/caf%C3%A9", true},
        {"/caf\xC3\xA9"
         "9",
         false},
        {"/a/b", true},
        {"/a%2Fb", true},
        {"/a2F", false}}},
      {"§2.2.2: the path is compared as the site spells it, '/', '?', '=' and '&' as they are",
       "User-agent: *\nDisallow: /\nAllow: /*3D1$\nAllow: /*?id=2&$\n",
       {{"/user.jsp?id=1", false},
        {"/user.jsp?id%3D1", false},
        {"/x3D1", true},
        {"/user.jsp?id=2&", true},
        {"/user.jsp%3Fid%3D2%26", true}}},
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
    // One parse serves all paths of the row: asking about a path leaves the rules unchanged, so
    // the order of the paths does not matter.
    RobotsRules rules = parseRobotsTxt(c.text, kToken);
    for (const PathCase& path : c.paths) {
      EXPECT_EQ(rules.allowed(path.path), path.allowed) << c.what << ": " << path.path;
    }
  }
}

// Digits are added up by place: "1.25" gives 1 second and 0.25, which is 1250 ms, once the comment
// is cut off. A value with anything but digits and one point is dropped whole, so "1e3" and "2s"
// do not count as 1 and 2. The twenty nines do not overflow, because the seconds are held at 3601
// after each digit and the result is then cut to 3600000.
TEST(RobotsRulesTest, CrawlDelayOfTheCrawlersGroup) {
  const struct {
    std::string text;
    // Nothing and 0 differ: "Crawl-delay: 0" was given and must come back as 0, while a lone "."
    // has no digit and gives nothing. In the otherbot rows a Disallow before the second User-agent
    // line closes the first group, so its 5 seconds are not the crawler's; without that Disallow
    // both names share one group and the 5000 ms.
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
      {"User-agent: otherbot\nDisallow: /x\nCrawl-delay: 5\nUser-agent: mirelt\nDisallow: /x\n", std::nullopt},
      // §2.1: the Crawl-delay stands in the group that the User-agent lines
      // before and after it name.
      {"User-agent: otherbot\nCrawl-delay: 5\nUser-agent: mirelt\nDisallow: /x\n", 5000},
      {"User-agent: *\nCrawl-delay: 5\nUser-agent: mirelt\nDisallow: /x\n", 5000},
      {"User-agent: mirelt\nCrawl-delay: 1\n\nUser-agent: mirelt\nCrawl-delay: 3\nDisallow: /x\n", 3000},
      {"Crawl-delay: 5\n", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseRobotsTxt(c.text, kToken).crawlDelayMs(), c.delayMs) << c.text;
  }
}

// RFC 9309, §2.5: the first 500 KiB are read, without a line cut in two.
TEST(RobotsRulesTest, ReadsOnlyTheFirstPartOfAHugeFile) {
  // A rule well within the limit, to show that cutting the text does not lose what stands before
  // the cut.
  const std::string head = "User-agent: *\nDisallow: /early\n";
  const std::string comment = "# filler comment line\n";
  // Whole comment lines, added until fewer than 123 bytes are left below the limit. They hold no
  // rule, so they change only the size of the file.
  std::string filler;
  while (head.size() + filler.size() + comment.size() < kMaxRobotsTxtBytes - 100) filler += comment;
  // The limit cuts this line after "Disallow: /", which would forbid
  // everything.
  const std::string cutLine = "Disallow: /private-pages-only\n";
  std::string text = head + filler;
  // Brings the text to 12 bytes below the limit with one more comment line. The loop above stops
  // more than 100 bytes short of the limit, so this unsigned subtraction cannot wrap. The newline
  // added next takes one of the 12 bytes, and the 11 of "Disallow: /" take the rest.
  text.append(kMaxRobotsTxtBytes - text.size() - 12, '#');
  text += "\n" + cutLine + "Disallow: /late\n";
  // Guards the layout: if the cut fell elsewhere, the expectations below could pass without a rule
  // having been cut in two.
  ASSERT_EQ(text.compare(kMaxRobotsTxtBytes - 11, 11, "Disallow: /"), 0);
  RobotsRules rules = parseRobotsTxt(text, kToken);
  EXPECT_FALSE(rules.allowed("/early"));
  // Would fail if the cut line were kept, since what is left of it, "Disallow: /", matches every
  // path but /robots.txt.
  EXPECT_TRUE(rules.allowed("/x"));
  // This rule lies wholly past the limit.
  EXPECT_TRUE(rules.allowed("/late"));
  // The cut rule is dropped as a whole, back to the line end before it, so even the page it names
  // is allowed.
  EXPECT_TRUE(rules.allowed("/private-pages-only"));
}

// In the §5.1 file foobot may fetch "/example/page.html" because that Allow has 18 octets against
// 1 for "/", but not "/publications/", whose Allow stands in the "*" group: a crawler with a group
// of its own takes nothing from that one. For the same reason quxbot, named by a group without
// rules, may fetch everything. Another crawler falls back to "*", where "/publications/" with 14
// octets beats "*.gif$" with 6.
TEST(RobotsRulesTest, TheRfcsOwnExamples) {
  const struct {
    const char* what;
    std::string text;
    // Given by the row, as kToken is in none of these files. Some rows spell it in another letter
    // case than the file, such as "BazBot" for "bazbot".
    const char* token;
    std::vector<PathCase> paths;
  } cases[] = {
      {"§2.2.1: groups that name the crawler are combined, its token in any letter case",
       "user-agent: ExampleBot\ndisallow: /foo\ndisallow: /bar\n\nuser-agent: ExampleBot\ndisallow: /baz\n",
       "examplebot",
       {{"/foo", false}, {"/bar", false}, {"/baz", false}, {"/qux", true}}},
      {"§2.2.2: the longest match wins",
       "user-agent: ExampleBot\nallow: /example/page/\ndisallow: /example/page/disallowed.gif\n",
       "ExampleBot",
       {{"/example/page/", true}, {"/example/page/allowed.gif", true}, {"/example/page/disallowed.gif", false}}},
      {"§2.2.2: percent-encoding, of reserved characters, of UTF-8 and of unreserved characters",
       "User-agent: *\nDisallow: /foo/bar?baz=quz\nDisallow: /foo/bar?baz=https://foo.bar\n"
       "Disallow: /foo/bar/\xE3\x83\x84\nDisallow: /foo/bar/%E3%83%84\nDisallow: /foo/bar/%62%61%7A\n",
       "ExampleBot",
       {{"/foo/bar?baz=quz", false},
        {"/foo/bar?baz=https%3A%2F%2Ffoo.bar", false},
        {"/foo/bar/%E3%83%84", false},
        {"/foo/bar/\xE3\x83\x84", false},
        {"/foo/bar/baz", false},
        {"/foo/bar/qux", true}}},
      {"§2.2.3: '#' starts a comment, '$' ends a pattern, '*' is any run",
       "User-agent: *\nDisallow: /\nallow: /a # comment in line\n# comment on its own line\n"
       "allow: /this/path/exactly$\nallow: /this/*/exactly\n",
       "ExampleBot",
       {{"/a", true}, {"/this/path/exactly", true}, {"/this/any/thing/exactly", true}, {"/this/exactly", false}}},
      {"§2.2.3: special characters written as escapes are themselves",
       "User-agent: *\nDisallow: /path/file-with-a-%2A.html\nDisallow: /path/foo-%24\nDisallow: /path/foo-%23\n",
       "ExampleBot",
       {{"/path/file-with-a-*.html", false},
        {"/path/file-with-a-x.html", true},
        {"/path/foo-$", false},
        {"/path/foo-", true},
        {"/path/foo-#", false},
        {"/path/foo-%23", false}}},
      {"§5.1 for foobot",
       kRfcSimpleExample,
       "foobot",
       {{"/example/page.html", true},
        {"/example/allowed.gif", true},
        {"/example/disallowed.gif", false},
        {"/publications/", false},
        {"/", false}}},
      {"§5.1 for barbot and bazbot", kRfcSimpleExample, "barbot", {{"/example/page.html", false}, {"/x.gif", true}}},
      {"§5.1 for bazbot", kRfcSimpleExample, "BazBot", {{"/example/page.html", false}, {"/example/x", true}}},
      {"§5.1 for quxbot, whose group has no rules",
       kRfcSimpleExample,
       "quxbot",
       {{"/example/page.html", true}, {"/x.gif", true}, {"/", true}}},
      {"§5.1 for any other crawler",
       kRfcSimpleExample,
       "otherbot",
       {{"/x.gif", false},
        {"/x.gif?y", true},
        {"/example/page.html", false},
        {"/publications/x", true},
        {"/publications/x.gif", true},
        {"/", true}}},
      {"§5.2: the longest match",
       "User-Agent: foobot\nAllow: /example/page/\nDisallow: /example/page/disallowed.gif\n",
       "foobot",
       {{"/example/page/", true}, {"/example/page/disallowed.gif", false}}},
  };
  for (const auto& c : cases) {
    RobotsRules rules = parseRobotsTxt(c.text, c.token);
    for (const PathCase& path : c.paths) {
      EXPECT_EQ(rules.allowed(path.path), path.allowed) << c.what << ": " << path.path;
    }
  }
}

// The rule comes back with "Allow" or "Disallow" in one spelling, however the file writes the key,
// and with its pattern as written but without the comment and the blanks around it: "disallow:
// /user.jsp*7$  # sevens" gives "Disallow: /user.jsp*7$".
TEST(RobotsRulesTest, NamesTheRuleThatDisallows) {
  // Kept in a variable because disallowedBy returns a view into the text of a rule, which must
  // still exist when it is compared.
  RobotsRules rules = parseRobotsTxt(
      "User-agent: *\ndisallow: /user.jsp*7$  # sevens\nDISALLOW: /friends\nAllow: /friends.jsp?id=1&\n", kToken);
  EXPECT_EQ(rules.disallowedBy("/user.jsp?id=17"), "Disallow: /user.jsp*7$");
  EXPECT_EQ(rules.disallowedBy("/friends.jsp?id=2&start=0"), "Disallow: /friends");
  // Two rules match: the Allow with 18 octets decides over "/friends" with 8, and an Allow is not
  // reported.
  EXPECT_EQ(rules.disallowedBy("/friends.jsp?id=1&start=0"), std::nullopt);
  // The '$' asks for a path that ends in 7, and this one ends in 8.
  EXPECT_EQ(rules.disallowedBy("/user.jsp?id=18"), std::nullopt);
}

// The interrupted flag is looked at before the status, so the last row is cancelled and not an IO
// error. After that the ranges decide: 200 to 299 parses the body; 300 to 499 but for 429 gives a
// gate without rules, whatever the body says; all else, 100 and the numbers of 0 or below
// included, is an error.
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
    // A new gate for each row, since a failed fromAnswer leaves *gate as it was and the rules of
    // an earlier row would show through.
    RobotsGate gate;
    Status status = RobotsGate::fromAnswer(c.answer, kToken, &gate);
    EXPECT_EQ(status.code(), c.code) << c.answer.status << ": " << status.message();
    if (status.ok()) {
      // The body with the Disallow stands in the 200, 404 and 403 rows alike, so a refusal here
      // proves that the rules were read, and leave proves that they were not.
      EXPECT_EQ(gate.allowed("/user.jsp?id=1"), c.profileAllowed) << c.answer.status;
      // No rule names this page, so each accepted answer must allow it.
      EXPECT_TRUE(gate.allowed("/friends.jsp?id=1")) << c.answer.status;
    } else {
      // The message has to stay on one line.
      EXPECT_EQ(status.message().find('\n'), std::string::npos) << status.message();
    }
  }
}

// The error text is added only when the status is 0 or below, where no HTTP answer explains the
// failure. With 503 the number stands alone, and the body "busy" is not quoted. "the site" is the
// default of the last parameter, which these calls leave out.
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
  // The host plays no part in the decision: two different origins with the same path are refused
  // alike. Asking the gate that belongs to an address is up to the caller.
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

// Slashes at the end of the origin are taken off first, so the second address does not come out
// with "//robots.txt".
TEST(RobotsGateTest, RobotsTxtIsAtTheRootOfTheOrigin) {
  EXPECT_EQ(robotsTxtUrl("http://127.0.0.1:8080"), "http://127.0.0.1:8080/robots.txt");
  EXPECT_EQ(robotsTxtUrl("https://example.org/"), "https://example.org/robots.txt");
}

}  // namespace
