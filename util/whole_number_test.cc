#include "util/whole_number.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WholeNumberTest, AcceptsOnlyWholeNumbersWithin32Bits) {
  struct Case {
    std::string text;
    std::optional<int32_t> value;
  } cases[] = {
      {"42", 42},
      {" 42", 42},
      {"\t\n+7", 7},
      {"-1", -1},
      {"0", 0},
      {"-0", 0},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"000000000000000000042", 42},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"-", std::nullopt},
      {"abc", std::nullopt},
      {"1e3", std::nullopt},
      {"3.5", std::nullopt},
      {"42 ", std::nullopt},
      {"0x10", std::nullopt},
      {"+-1", std::nullopt},
      {std::string("4\0002", 3), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseWholeNumber(c.text), c.value) << "'" << c.text << "'";
  }
}

}  // namespace
