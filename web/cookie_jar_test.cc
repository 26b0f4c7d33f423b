#include "web/cookie_jar.h"

#include <gtest/gtest.h>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(CookieJarTest, EmptyJarOffersNothing) {
  CookieJar jar;
  EXPECT_TRUE(jar.onCookieFind().empty());
  EXPECT_EQ(jar.cookieHeader(), "");
}

TEST(CookieJarTest, ReplacingAValueKeepsItsPlace) {
  CookieJar jar;
  jar.setCookieValue("friendster_email", "old@example.com");
  jar.setCookieValue("friendster_password", "secret");
  jar.setCookieValue("friendster_email", "new@example.com");
  // A cookie the site sets under a login cookie's name replaces it in place.
  EXPECT_EQ(jar.onCookieSet("friendster_password", "fromsite"), 1);
  EXPECT_EQ(jar.onCookieFind(), (Pairs{{"friendster_email", "new@example.com"}, {"friendster_password", "fromsite"}}));
}

TEST(CookieJarTest, KeepsFirstStoreOrderAfterReplacement) {
  CookieJar jar;
  jar.setCookieValue("a", "1");
  jar.setCookieValue("b", "2");
  jar.setCookieValue("c", "3");
  jar.setCookieValue("b", "20");
  EXPECT_EQ(jar.onCookieFind(), (Pairs{{"a", "1"}, {"b", "20"}, {"c", "3"}}));
  EXPECT_EQ(jar.cookieHeader(), "a=1; b=20; c=3");
}

TEST(CookieJarTest, NamesDifferingInCaseAreSeparate) {
  CookieJar jar;
  jar.setCookieValue("sid", "1");
  jar.setCookieValue("SID", "2");
  EXPECT_EQ(jar.onCookieFind(), (Pairs{{"sid", "1"}, {"SID", "2"}}));
}

TEST(CookieJarTest, EmptyNameAndValueAreKeptAsGiven) {
  CookieJar jar;
  jar.setCookieValue("blank", "");
  EXPECT_EQ(jar.onCookieFind(), (Pairs{{"blank", ""}}));
  EXPECT_EQ(jar.cookieHeader(), "blank=");
}

// Only the exact value "Expires" is ignored when the site sets a cookie.
TEST(CookieJarTest, SiteCookieWithValueExpiresIsIgnored) {
  struct Case {
    const char* value;
    bool stored;
  };
  for (const Case& c : {Case{"Expires", false}, Case{"expires", true}, Case{"EXPIRES", true}, Case{"Expires=1", true},
                        Case{" Expires", true}, Case{"Expire", true}}) {
    CookieJar jar;
    jar.setCookieValue("keep", "original");
    EXPECT_EQ(jar.onCookieSet("keep", c.value), 1) << c.value;
    EXPECT_EQ(jar.onCookieFind(), (Pairs{{"keep", c.stored ? c.value : "original"}})) << c.value;
  }
}

}  // namespace

namespace {

// A jar holding the two login cookies and then as many site cookies as the
// site got stored of count offered, each named sN with a value of
// valueBytes bytes.
struct Flood {
  CookieJar jar;
  size_t stored = 0;
};

Flood flood(size_t count, size_t valueBytes) {
  Flood result;
  result.jar.setCookieValue("friendster_email", "me@example.org");
  result.jar.setCookieValue("friendster_password", "secret");
  for (size_t i = 0; i < count; ++i) {
    result.jar.onCookieSet("s" + std::to_string(i), std::string(valueBytes, 'v'));
  }
  result.stored = result.jar.onCookieFind().size() - 2;
  return result;
}

TEST(CookieJarTest, SiteCookiesAreBoundedInNumberAndHeaderLength) {
  struct Case {
    size_t count, valueBytes;
    size_t stored;
  } cases[] = {
      {50, 10, 50},    // the most the site may have
      {51, 10, 50},    // one more is not taken
      {1000, 10, 50},  // nor are many more
      // Login line "Cookie: friendster_email=me@example.org; friendster_password=secret"
      // is 67 bytes; each site cookie adds "; sN=" and 1000 bytes.
      {17, 1000, 8},
  };
  for (const Case& c : cases) {
    Flood result = flood(c.count, c.valueBytes);
    EXPECT_EQ(result.stored, c.stored) << c.count << " x " << c.valueBytes;
    EXPECT_LE(std::string("Cookie: ").size() + result.jar.cookieHeader().size(), kMaxCookieHeaderBytes);
    // The login cookies stay first, with their values.
    Pairs pairs = result.jar.onCookieFind();
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"friendster_email", "me@example.org"}));
    EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"friendster_password", "secret"}));
  }
}

TEST(CookieJarTest, HeaderBoundIsExactAndHoldsForReplacedValues) {
  CookieJar jar;
  // "Cookie: a=" is 10 bytes: a value of 8180 bytes makes exactly 8190.
  jar.onCookieSet("a", std::string(8181, 'x'));
  EXPECT_TRUE(jar.onCookieFind().empty());
  jar.onCookieSet("a", std::string(8180, 'x'));
  ASSERT_EQ(jar.onCookieFind().size(), 1u);

  // A longer value for it is refused, a shorter one taken, and then no
  // further cookie fits beside the first until the header has room.
  jar.onCookieSet("a", std::string(8181, 'y'));
  EXPECT_EQ(jar.onCookieFind()[0].second, std::string(8180, 'x'));
  jar.onCookieSet("b", "1");
  EXPECT_EQ(jar.onCookieFind().size(), 1u);
  jar.onCookieSet("a", std::string(8175, 'z'));  // leaves room for "; b=1"
  jar.onCookieSet("b", "1");
  EXPECT_EQ(jar.onCookieFind(), (Pairs{{"a", std::string(8175, 'z')}, {"b", "1"}}));
  EXPECT_EQ(std::string("Cookie: ").size() + jar.cookieHeader().size(), kMaxCookieHeaderBytes);
}

TEST(CookieJarTest, LoginCookiesAreAlwaysKept) {
  Flood result = flood(50, 100);
  ASSERT_EQ(result.stored, 50u);
  // A login given after the flood is stored, and may be of any length.
  result.jar.setCookieValue("friendster_password", std::string(9000, 'p'));
  result.jar.setCookieValue("late_login", "1");
  Pairs pairs = result.jar.onCookieFind();
  EXPECT_EQ(pairs[1].second, std::string(9000, 'p'));
  EXPECT_EQ(pairs.back(), (std::pair<std::string, std::string>{"late_login", "1"}));
  // The site replaces a login value only within the header bound.
  result.jar.onCookieSet("friendster_email", "site@example.org");
  EXPECT_EQ(result.jar.onCookieFind()[0].second, "me@example.org");
  result.jar.setCookieValue("friendster_password", "short");
  result.jar.onCookieSet("friendster_email", "site@example.org");
  EXPECT_EQ(result.jar.onCookieFind()[0].second, "site@example.org");
}

}  // namespace
