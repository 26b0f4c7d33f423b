/*
 * Appends three members to one string with one compressor, at each of four levels, and checks that
 * the whole inflates back to the joined pieces and that a member cut out by the sizes noted
 * between appends inflates alone.
 */
#include "archive/gzip_member.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "testing/warc_files.h"

namespace {

TEST(GzipMemberTest, EachMemberInflatesOnItsOwnToItsPieces) {
  std::mt19937 random(7);
  // Random bytes barely compress, unlike the run of x's in html.
  std::string noise(300000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::string html(100000, 'x');
  for (int level : {0, 1, Z_DEFAULT_COMPRESSION, 9}) {
    GzipCompressor compressor(level);
    std::string file;
    ASSERT_TRUE(compressor.appendMember({"WARC/1.1\r\n", html, "\r\n\r\n"}, &file).ok());
    const size_t second = file.size();
    ASSERT_TRUE(compressor.appendMember({noise}, &file).ok());
    const size_t third = file.size();
    // No pieces at all still make a member, one that inflates to nothing.
    ASSERT_TRUE(compressor.appendMember({}, &file).ok());
    bool whole;
    int members;
    EXPECT_EQ(inflateMembers(file, &whole, &members), "WARC/1.1\r\n" + html + "\r\n\r\n" + noise) << level;
    EXPECT_TRUE(whole);
    EXPECT_EQ(members, 3);
    // Read from its offset, a member stands alone.
    EXPECT_EQ(inflateMembers(file.substr(second, third - second), &whole, &members), noise);
    EXPECT_EQ(members, 1);
    EXPECT_EQ(inflateMembers(file.substr(third), &whole, &members), "");
    EXPECT_EQ(members, 1);
  }
}

}  // namespace
