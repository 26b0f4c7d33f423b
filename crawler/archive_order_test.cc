#include "crawler/archive_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/robots_origin.h"

namespace {

TransferBytes answerOf(const std::string& url, const std::string& head) {
  TransferBytes bytes;
  bytes.targetUri = url;
  bytes.responseHead = head;
  return bytes;
}

TransferBytes redirect(const std::string& url, const std::string& location) {
  return answerOf(url, "HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: " + location + "\r\n\r\n");
}

TransferBytes answer(const std::string& url) { return answerOf(url, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n"); }

// A robots.txt of another origin, read whenever a crawl came to it, takes
// its place right after the redirect that sends the crawl there, or else
// before the first request to that origin; one that neither comes to is
// never archived.
TEST(ArchiveOrderTest, AnotherOriginsRobotsTxtGoesWhereOneConnectionReadsIt) {
  const std::string robots = "http://elsewhere.test/robots.txt";
  struct Case {
    const char* name;
    std::vector<TransferBytes> visits;  // what the visits hand over, in turn
    std::vector<std::string> archived;  // the targets archived, in order
  };
  const Case cases[] = {
      {"after the redirect there",
       {answer("http://site.test/a"), redirect("http://site.test/b", "http://elsewhere.test/x"),
        answer("http://elsewhere.test/x")},
       {"http://site.test/a", "http://site.test/b", robots, "http://elsewhere.test/x"}},
      {"a redirect there spelt otherwise",
       {redirect("http://site.test/b", "HTTP://Elsewhere.test:80/x")},
       {"http://site.test/b", robots}},
      {"a redirect there after one elsewhere",
       {redirect("http://site.test/b", "/c"), redirect("http://site.test/c", "http://elsewhere.test/x")},
       {"http://site.test/b", "http://site.test/c", robots}},
      {"a 200 with a Location is no redirect",
       {answerOf("http://site.test/b", "HTTP/1.1 200 OK\r\nLocation: http://elsewhere.test/x\r\n\r\n")},
       {"http://site.test/b"}},
      {"before a request there with no redirect seen",
       {answer("http://site.test/a"), answer("http://elsewhere.test/x")},
       {"http://site.test/a", robots, "http://elsewhere.test/x"}},
      {"never come to", {answer("http://site.test/a")}, {"http://site.test/a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> archived;
    ArchiveOrder order([&archived](TransferBytes bytes) { archived.push_back(bytes.targetUri); });
    // Read ahead of the visits' turns, as a crawl of several connections may.
    order.holdRobotsTxt(*robotsOriginOf(robots), answer(robots));
    for (const TransferBytes& bytes : c.visits) order.add(bytes);
    EXPECT_EQ(archived, c.archived);
  }
}

// The site's own robots.txt, read before a visit's turn, is archived at once.
TEST(ArchiveOrderTest, WhatIsAddedGoesOnAtOnce) {
  std::vector<std::string> archived;
  ArchiveOrder order([&archived](TransferBytes bytes) { archived.push_back(bytes.targetUri); });
  order.add(answer("http://site.test/robots.txt"));
  order.add(redirect("http://site.test/b", "http://elsewhere.test/x"));
  EXPECT_EQ(archived, (std::vector<std::string>{"http://site.test/robots.txt", "http://site.test/b"}));
}

}  // namespace
