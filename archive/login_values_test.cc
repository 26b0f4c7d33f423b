#include "archive/login_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kLogin = {"friendster_email", "friendster_password"};

TEST(LoginValuesTest, LoginCookiesLoseTheirValuesAndNothingElseChanges) {
  struct Case {
    std::string request, stored;
  } cases[] = {
      {"GET /user.jsp?id=1 HTTP/1.1\r\nHost: h\r\nCookie: friendster_email=a@b.c; friendster_password=s3cret\r\n\r\n",
       "GET /user.jsp?id=1 HTTP/1.1\r\nHost: h\r\nCookie: friendster_email=REDACTED; "
       "friendster_password=REDACTED\r\n\r\n"},
      // Other cookies, white space, odd case of the header and the name, a
      // quoted value, a pair without '=' and an empty value.
      {"GET / HTTP/1.1\r\ncookie:JSESSIONID=S1;Friendster_Password=\"p w\" ;x; friendster_email=\r\n\r\n",
       "GET / HTTP/1.1\r\ncookie:JSESSIONID=S1;Friendster_Password=REDACTED ;x; friendster_email=REDACTED\r\n\r\n"},
      // Every Cookie line; a header that only looks like one is left alone.
      {"GET / HTTP/1.1\r\nCookie: friendster_password=1\r\nX-Cookie: friendster_password=2\r\n"
       "Cookie: friendster_password=3\r\n\r\n",
       "GET / HTTP/1.1\r\nCookie: friendster_password=REDACTED\r\nX-Cookie: friendster_password=2\r\n"
       "Cookie: friendster_password=REDACTED\r\n\r\n"},
      // The body is no header, whatever it holds; a head cut short and
      // lines ended by LF alone are masked all the same.
      {"POST / HTTP/1.1\r\nCookie: friendster_password=1\r\n\r\nCookie: friendster_password=2\r\n",
       "POST / HTTP/1.1\r\nCookie: friendster_password=REDACTED\r\n\r\nCookie: friendster_password=2\r\n"},
      {"GET / HTTP/1.1\nCookie: friendster_email=e\n", "GET / HTTP/1.1\nCookie: friendster_email=REDACTED\n"},
      {"GET / HTTP/1.1\r\nCookie: friendster_email=e", "GET / HTTP/1.1\r\nCookie: friendster_email=REDACTED"},
      // A cookie whose name only begins with a login cookie's.
      {"GET / HTTP/1.1\r\nCookie: friendster_emails=x\r\n\r\n",
       "GET / HTTP/1.1\r\nCookie: friendster_emails=x\r\n\r\n"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(maskLoginCookies(c.request, kLogin), c.stored) << c.request;
}

TEST(LoginValuesTest, CommandLineShowsNoLoginValueAndReadsBackInAShell) {
  struct Case {
    std::vector<std::string> arguments;
    std::string line;
  } cases[] = {
      {{"quorvale", "-email", "me@example.com", "-password", "pw", "-start", "5", "-gather", "10", "-write", "out.dat"},
       "quorvale -email REDACTED -password REDACTED -start 5 -gather 10 -write out.dat"},
      // A value that looks like an option is still the value.
      {{"quorvale", "-password", "-email", "x"}, "quorvale -password REDACTED x"},
      {{"quorvale", "-password"}, "quorvale -password"},
      {{"quorvale", "-write", "my file's.dat", "-read", ""}, "quorvale -write 'my file'\\''s.dat' -read ''"},
      {{"quorvale", "-write", "a\nb\\'\x01"}, "quorvale -write $'a\\nb\\\\\\'\\x01'"},
      {{"quorvale", "-write", "caf\xc3\xa9"}, "quorvale -write 'caf\xc3\xa9'"},
  };
  for (const Case& c : cases) EXPECT_EQ(commandLineForArchive(c.arguments), c.line) << c.line;
}

}  // namespace
