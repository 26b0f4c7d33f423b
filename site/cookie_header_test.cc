#include "site/cookie_header.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(CookieValue, FindsTheNamedCookie) {
  struct Case {
    const char* header;
    const char* name;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"a=1", "a", "1"},
      {"a=1; b=2", "b", "2"},
      {"a=1;b=2", "b", "2"},
      {"  a = 1 ;  b =  two words  ", "b", "two words"},
      {"a=\"quoted\"", "a", "quoted"},
      {"a=", "a", ""},
      {"a=x=y", "a", "x=y"},
      {"a=1; a=2", "a", "1"},
      {"junk; a=1", "a", "1"},
      {"ab=1; b=2", "b", "2"},
      {"xa=1", "a", std::nullopt},
      {"A=1", "a", std::nullopt},
      {"", "a", std::nullopt},
      {"a", "a", std::nullopt},
      {"b=a", "a", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    std::optional<std::string_view> value = cookieValue(c.header, c.name);
    ASSERT_EQ(value.has_value(), c.value.has_value());
    if (value) {
      EXPECT_EQ(*value, *c.value);
    }
  }
}

}  // namespace
