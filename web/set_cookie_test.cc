#include "web/set_cookie.h"

#include <gtest/gtest.h>

namespace {

TEST(SetCookieTest, TakesTrimmedNameAndValueBeforeFirstSemicolon) {
  struct Case {
    const char* line;
    const char* name;
    const char* value;
  };
  for (const Case& c : {
           Case{"Set-Cookie: sid=abc\r\n", "sid", "abc"},
           Case{"Set-Cookie: sid=abc; Path=/; HttpOnly\r\n", "sid", "abc"},
           Case{"set-cookie:  sid = a b ;expires=Wed, 21 Oct 2015 07:28:00 GMT\r\n", "sid", "a b"},
           Case{"SET-COOKIE:sid=x=y\r\n", "sid", "x=y"},
           Case{"Set-Cookie: sid=\r\n", "sid", ""},
           Case{"Set-Cookie: sid=; Expires=Thu, 01 Jan 1970 00:00:00 GMT\r\n", "sid", ""},
           Case{"Set-Cookie: sid=\"quoted\"\r\n", "sid", "\"quoted\""},
       }) {
    std::optional<ReceivedCookie> cookie = parseSetCookieLine(c.line);
    ASSERT_TRUE(cookie) << c.line;
    EXPECT_EQ(cookie->name, c.name) << c.line;
    EXPECT_EQ(cookie->value, c.value) << c.line;
  }
}

TEST(SetCookieTest, OtherHeadersAndNamelessCookiesGiveNothing) {
  for (const char* line :
       {"Set-Cookie2: sid=1\r\n", "X-Set-Cookie: sid=1\r\n", "Location: /a\r\n", "Set-Cookie: novalue\r\n",
        "Set-Cookie: =abc\r\n", "Set-Cookie:  ; sid=1\r\n", "Set-Cookie\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"}) {
    EXPECT_FALSE(parseSetCookieLine(line)) << line;
  }
}

}  // namespace
