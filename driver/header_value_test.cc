#include "driver/header_value.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HeaderValueTest, NamesTheFirstCharacterThatWouldBreakTheHeader) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    const char* control;  // controlCharacterIn
    const char* cookie;   // cookieBreakerIn
  } cases[] = {
      {"", nullptr, nullptr},
      {"open sesame, \"quoted\" = \\ 100% ~", nullptr, nullptr},
      {"Zo\xc3\xab \xff\x80", nullptr, nullptr},  // bytes above DEL are no control characters
      {"a;b", nullptr, "a ';'"},
      {"a\nb", "a line feed", "a line feed"},
      {"a\rb", "a carriage return", "a carriage return"},
      {"a\tb", "a tab", "a tab"},
      {"a\0b"s, "a NUL", "a NUL"},
      {"a\x7f", "a DEL", "a DEL"},
      {"\x1f", "a control character", "a control character"},
      {"\x01", "a control character", "a control character"},
      {" ", nullptr, nullptr},
      {"a;\n", "a line feed", "a ';'"},  // the first one is named
      {"\n;", "a line feed", "a line feed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const char* control = controlCharacterIn(c.text);
    const char* cookie = cookieBreakerIn(c.text);
    EXPECT_EQ(control == nullptr ? "(none)" : std::string(control), c.control == nullptr ? "(none)" : c.control);
    EXPECT_EQ(cookie == nullptr ? "(none)" : std::string(cookie), c.cookie == nullptr ? "(none)" : c.cookie);
  }
}

}  // namespace
