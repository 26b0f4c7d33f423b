#include "archive/warc_digest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WarcDigestTest, Base32IsTheOneOfTheStandard) {
  // The test vectors of RFC 4648, and bytes that use every bit.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "MY======"},
      {"fo", "MZXQ===="},
      {"foo", "MZXW6==="},
      {"foob", "MZXW6YQ="},
      {"fooba", "MZXW6YTB"},
      {"foobar", "MZXW6YTBOI======"},
      {std::string("\xff\xff\xff\xff\xff", 5), "77777777"},
      {std::string("\0\0\0\0\0", 5), "AAAAAAAA"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base32(bytes), text) << bytes;
}

TEST(WarcDigestTest, Sha1InPiecesIsTheSha1OfTheWhole) {
  // Known digests: of nothing, and of "abc" (FIPS 180), as archives write them.
  EXPECT_EQ(warcSha1(""), "sha1:3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ");
  EXPECT_EQ(warcSha1("abc"), "sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5");
  Sha1 sha1;
  sha1.add("a");
  sha1.add("");
  sha1.add("bc");
  EXPECT_EQ(warcDigest(sha1.finish()), warcSha1("abc"));
  // finish starts the next digest afresh.
  EXPECT_EQ(warcDigest(sha1.finish()), warcSha1(""));
}

}  // namespace
