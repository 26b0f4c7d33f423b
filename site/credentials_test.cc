#include "site/credentials.h"

#include <gtest/gtest.h>

namespace {

TEST(ConstantTimeEquals, ComparesWholeStrings) {
  EXPECT_TRUE(constantTimeEquals("", ""));
  EXPECT_TRUE(constantTimeEquals("secret", "secret"));
  EXPECT_FALSE(constantTimeEquals("secret", "secreT"));
  EXPECT_FALSE(constantTimeEquals("secret", "secret2"));
  EXPECT_FALSE(constantTimeEquals("secret", "secre"));
  EXPECT_FALSE(constantTimeEquals("", "x"));
  EXPECT_FALSE(constantTimeEquals(std::string_view("a\0b", 3), std::string_view("a\0c", 3)));
}

TEST(CarriesLogin, NeedsBothCookiesWithTheAccountsValues) {
  Credentials account{"anna@example.com", "s3cret"};
  struct Case {
    const char* cookies;
    bool loggedIn;
  };
  const Case cases[] = {
      {"friendster_email=anna@example.com; friendster_password=s3cret", true},
      {"JSESSIONID=1; friendster_password=s3cret; friendster_email=anna@example.com", true},
      {"friendster_email=anna@example.com; friendster_password=wrong", false},
      {"friendster_email=bob@example.com; friendster_password=s3cret", false},
      {"friendster_email=anna@example.com", false},
      {"friendster_password=s3cret", false},
      {"friendster_email=anna@example.com; friendster_password=s3cret2", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(carriesLogin(account, c.cookies), c.loggedIn) << c.cookies;
}

}  // namespace
