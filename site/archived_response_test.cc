/*
 * Checks the parser and the URL function on tables of literal inputs. One test pairs blocks with
 * the status, fields and body they must give, one pairs broken blocks with the exact message of
 * the Corrupt status, and one pairs URLs with their targets or with nothing.
 */
#include "site/archived_response.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Fields are compared as an ordered list, so both Set-Cookie lines must survive in their order and
// spelling. In the block with chunk size 9, the nine bytes run through the CR after "0"; the LF
// then passes as the chunk's line end, but the next size line is empty, so the body stays as
// archived.
TEST(ArchivedResponseTest, KeepsStatusFieldsAndBodyButTheConnections) {
  struct Case {
    // The gzip case gives its length of 8 explicitly, because a string built from the bare literal
    // would end at the NUL byte.
    std::string block;
    int status;
    Headers headers;
    std::string body;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\nConnection: keep-alive\r\n"
       "Keep-Alive: timeout=5\r\nSet-Cookie: a=1\r\nset-cookie:  b=2 \r\n\r\nhello",
       200,
       {{"Content-Type", "text/html"}, {"Set-Cookie", "a=1"}, {"set-cookie", "b=2"}},
       "hello"},
      // A chunked body is joined; its extensions and trailer go.
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;x=y\r\n world\r\n0\r\nX-T: 1\r\n\r\n",
       200,
       {},
       "hello world"},
      // Framing that is no chunks is kept as it is.
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nhello", 200, {}, "hello"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nhello\r\n0\r\n\r\n",
       200,
       {},
       "9\r\nhello\r\n0\r\n\r\n"},
      // A compressed body stays compressed, with its Content-Encoding.
      {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + std::string("\x1f\x8b\x08\0\r\n\r\n", 8),
       200,
       {{"Content-Encoding", "gzip"}},
       std::string("\x1f\x8b\x08\0\r\n\r\n", 8)},
      {"HTTP/1.0 404 Not Found\nContent-Type: text/plain\n\nno", 404, {{"Content-Type", "text/plain"}}, "no"},
      {"HTTP/1.1 302\r\nLocation: /login.jsp\r\n\r\n", 302, {{"Location", "/login.jsp"}}, ""},
  };
  for (const Case& c : cases) {
    ArchivedResponse response;
    Status parsed = parseArchivedResponse(c.block, &response);
    ASSERT_TRUE(parsed.ok()) << c.block << ": " << parsed.message();
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.headers, c.headers) << c.block;
    EXPECT_EQ(response.body, c.body) << c.block;
  }
}

// A complete status line without a line end is refused too. "20 " fails because the number stops
// before the third character, and 099 reads as 99, below the lowest status of 100.
TEST(ArchivedResponseTest, RefusesWhatIsNoHttpAnswer) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "no HTTP status line"},
      {"HTTP/1.1 200 OK", "no HTTP status line"},
      {"GET / HTTP/1.1\r\n\r\n", "no HTTP status line"},
      {"HTTP/1.1 20 OK\r\n\r\n", "no HTTP status line"},
      {"HTTP/1.1 2000 OK\r\n\r\n", "no HTTP status line"},
      {"HTTP/1.1 099 Low\r\n\r\n", "no HTTP status line"},
      {"HTTP/1.1 600 High\r\n\r\n", "no HTTP status line"},
      {"HTTP/1.1 200 OK\r\nNo colon\r\n\r\n", "an HTTP header line that is no field"},
      {"HTTP/1.1 200 OK\r\n: v\r\n\r\n", "an HTTP header line that is no field"},
      {"HTTP/1.1 200 OK\r\nA: b\r\n", "HTTP header lines without the blank line after them"},
  };
  for (const auto& [block, error] : cases) {
    ArchivedResponse response;
    Status parsed = parseArchivedResponse(block, &response);
    EXPECT_TRUE(parsed.isCorrupt()) << block;
    EXPECT_EQ(parsed.message(), error) << block;
  }
}

// The target starts at the first slash or question mark after "://", so ports and the colons of an
// IPv6 host need no parsing.
TEST(ArchivedResponseTest, TargetsAreThePathAndQueryOfTheUrl) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"http://127.0.0.1:8080/user.jsp?id=5", "/user.jsp?id=5"},
      {"https://site.example/friends.jsp?id=5&start=40#top", "/friends.jsp?id=5&start=40"},
      {"HTTP://site.example", "/"},
      {"http://site.example?x=1", "/?x=1"},
      {"http://[::1]:80/robots.txt", "/robots.txt"},
      {"ftp://site.example/a", std::nullopt},
      {"/user.jsp?id=5", std::nullopt},
      {"dns:site.example", std::nullopt},
  };
  for (const auto& [url, target] : cases) EXPECT_EQ(targetOfUrl(url), target) << url;
}

}  // namespace
