/*
 * Checks header name matching and trimming on literal lines, whose storage outlives the returned
 * views.
 */
#include "web/header_line.h"

#include <gtest/gtest.h>

namespace {

TEST(HeaderLineTest, MatchesNameIgnoringCaseAndTrimsValue) {
  EXPECT_EQ(headerValue("Location: /next\r\n", "Location"), "/next");
  EXPECT_EQ(headerValue("location:\t http://h/a b \r\n", "Location"), "http://h/a b");
  // An empty value still counts as a match: "" rather than nullopt.
  EXPECT_EQ(headerValue("LOCATION:\r\n", "Location"), "");
}

TEST(HeaderLineTest, OtherHeadersDoNotMatch) {
  // Bare "Location" fails the size test; the others have no colon at index 8.
  for (const char* line :
       {"Content-Location: /x\r\n", "Locations: /x\r\n", "Location /x\r\n", "Location", "HTTP/1.1 302 Found\r\n"}) {
    EXPECT_FALSE(headerValue(line, "Location")) << line;
  }
}

TEST(HeaderLineTest, TrimsEveryWhiteSpaceByte) {
  EXPECT_EQ(trimWhiteSpace(" \t\r\n\v\fa b\f\v\n\r\t "), "a b");
  EXPECT_EQ(trimWhiteSpace(" \t\r\n"), "");
}

}  // namespace
