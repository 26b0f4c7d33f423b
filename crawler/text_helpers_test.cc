#include "crawler/text_helpers.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatStringTest, ReplacesContentAndHandlesLongResults) {
  std::string out = "old text";
  formatString(&out, "%s/user.jsp?id=%d", "http://site", -12);
  EXPECT_EQ(out, "http://site/user.jsp?id=-12");

  std::string longRoot(5000, 'x');
  formatString(&out, "%s/friends.jsp?id=%d&start=%d", longRoot.c_str(), 7, 40);
  EXPECT_EQ(out, longRoot + "/friends.jsp?id=7&start=40");
}

TEST(ReadLineAtTest, TakesTheRestOfTheLine) {
  struct Case {
    std::string page;
    size_t pos;
    std::string line;
  } cases[] = {
      {"abc\ndef\n", 0, "abc"},      {"abc\ndef\n", 1, "bc"}, {"abc\ndef\n", 3, ""},  // on the line feed
      {"abc\ndef", 5, "ef"},                                                          // last line without a line feed
      {"abc\ndef", 7, ""},                                                            // at the end of the page
      {"name\r\nnext", 0, "name\r"},                                                  // a carriage return stays
  };
  for (const Case& c : cases) {
    std::string out = "previous";
    readLineAt(c.page, c.pos, &out);
    EXPECT_EQ(out, c.line) << "page '" << c.page << "' from " << c.pos;
  }
}

TEST(SkipLineTest, MovesPastTheNextLineFeedOrToTheEnd) {
  struct Case {
    std::string page;
    size_t from;
    size_t to;
  } cases[] = {
      {"ab\ncd\n", 0, 3}, {"ab\ncd\n", 2, 3}, {"ab\ncd\n", 3, 6}, {"ab\ncd", 4, 5}, {"", 0, 0},
  };
  for (const Case& c : cases) {
    size_t pos = c.from;
    skipLine(c.page, &pos);
    EXPECT_EQ(pos, c.to) << "page '" << c.page << "' from " << c.from;
  }
}

TEST(TrimTest, RemovesOnlyTheSixWhiteSpaceBytesAtOneEnd) {
  struct Case {
    std::string text;
    std::string left;
    std::string right;
  } cases[] = {
      {"\t  a b \r\n", "a b \r\n", "\t  a b"}, {" \t\n\v\f\r", "", ""}, {"", "", ""},
      {"\xa0x\xa0", "\xa0x\xa0", "\xa0x\xa0"},  // bytes above 127 stay
      {"\vx y\f", "x y\f", "\vx y"},
  };
  for (const Case& c : cases) {
    std::string left = c.text;
    trimLeft(&left);
    EXPECT_EQ(left, c.left);
    std::string right = c.text;
    trimRight(&right);
    EXPECT_EQ(right, c.right);
  }
}

}  // namespace
