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
  EXPECT_EQ(jar.onCookieFind(),
            (Pairs{{"friendster_email", "new@example.com"}, {"friendster_password", "fromsite"}}));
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
  for (const Case& c : {Case{"Expires", false}, Case{"expires", true}, Case{"EXPIRES", true},
                        Case{"Expires=1", true}, Case{" Expires", true}, Case{"Expire", true}}) {
    CookieJar jar;
    jar.setCookieValue("keep", "original");
    EXPECT_EQ(jar.onCookieSet("keep", c.value), 1) << c.value;
    EXPECT_EQ(jar.onCookieFind(), (Pairs{{"keep", c.stored ? c.value : "original"}})) << c.value;
  }
}

}  // namespace
