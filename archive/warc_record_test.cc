/*
 * Checks the exact text the WARC helpers return, using fixed bits and times so that the expected
 * strings can be literals.
 */
#include "archive/warc_record.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

TEST(WarcRecordTest, RecordIdsAreVersionFourUuidsOfTheBitsGiven) {
  // All zeros, then all ones, show the six fixed bits being both set and cleared: the variant
  // digit goes from 0 to 8, and from f to b.
  EXPECT_EQ(warcRecordId(0, 0), "<urn:uuid:00000000-0000-4000-8000-000000000000>");
  EXPECT_EQ(warcRecordId(~uint64_t{0}, ~uint64_t{0}), "<urn:uuid:ffffffff-ffff-4fff-bfff-ffffffffffff>");
  EXPECT_EQ(warcRecordId(0x0123456789abcdefULL, 0xfedcba9876543210ULL),
            "<urn:uuid:01234567-89ab-4def-bedc-ba9876543210>");
}

TEST(WarcRecordTest, DatesAreUtcToTheSecond) {
  EXPECT_EQ(warcDate(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(warcDate(1700000000), "2023-11-14T22:13:20Z");
  EXPECT_EQ(warcDate(951782400), "2000-02-29T00:00:00Z");
}

TEST(WarcRecordTest, NoValueEndsItsLine) {
  EXPECT_EQ(oneLineValue("http://site/a b?c=d\te"), "http://site/a b?c=d\te");
  EXPECT_EQ(oneLineValue("a\r\nWARC-Type: response"), "a%0D%0AWARC-Type: response");
  // The length 4 keeps the leading NUL, which would otherwise end the string at once; 0x80 is the
  // first byte above the escaped ones.
  EXPECT_EQ(oneLineValue(std::string("\0\x1f\x7f\x80", 4)), "%00%1F%7F\x80");
}

TEST(WarcRecordTest, HeaderAndFieldsBlockAreCrlfLines) {
  EXPECT_EQ(warcHeader({{"WARC-Type", "resource"}, {"WARC-Target-URI", "x\ny"}}, 12),
            "WARC/1.1\r\nWARC-Type: resource\r\nWARC-Target-URI: x%0Ay\r\nContent-Length: 12\r\n\r\n");
  EXPECT_EQ(warcFieldsBlock({{"software", "q/1"}, {"robots", "ignore"}}), "software: q/1\r\nrobots: ignore\r\n");
  EXPECT_EQ(warcFieldsBlock({}), "");
}

TEST(WarcRecordTest, FieldsAreFoundInAnyCase) {
  const WarcFields fields = {{"WARC-Type", "request"}, {"Content-Type", "a"}, {"content-type", "b"}};
  ASSERT_NE(findField(fields, "warc-type"), nullptr);
  EXPECT_EQ(*findField(fields, "warc-type"), "request");
  // Two fields match here, and the earlier one wins.
  EXPECT_EQ(*findField(fields, "CONTENT-TYPE"), "a");
  EXPECT_EQ(findField(fields, "WARC-Typ"), nullptr);
}

}  // namespace
