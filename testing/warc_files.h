#ifndef QUORVALE_TESTING_WARC_FILES_H_
#define QUORVALE_TESTING_WARC_FILES_H_

// What tests of web archives check records with, made apart from the
// program's own code: a digest of OpenSSL's SHA1 in a base 32 of its own,
// and a whole .warc.gz inflated by zlib.

#include <openssl/sha.h>
#include <zlib.h>

#include <string>

// "sha1:" and the base 32 (RFC 4648) of the SHA-1 of bytes.
inline std::string testSha1Digest(const std::string& bytes) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string text = "sha1:";
  // 160 bits are 32 characters of 5 bits, no padding.
  for (int bit = 0; bit < 160; bit += 5) {
    int value = 0;
    for (int k = 0; k < 5; ++k) value = value * 2 + ((digest[(bit + k) / 8] >> (7 - (bit + k) % 8)) & 1);
    text += alphabet[value];
  }
  return text;
}

// Every gzip member of bytes inflated, one after another; *whole is false
// when the bytes end inside a member or hold anything else. *members (if
// given) counts the members inflated whole.
inline std::string inflateMembers(const std::string& bytes, bool* whole, int* members = nullptr) {
  std::string text;
  *whole = true;
  if (members != nullptr) *members = 0;
  size_t at = 0;
  while (at < bytes.size()) {
    z_stream stream{};
    inflateInit2(&stream, 31);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
    stream.avail_in = static_cast<uInt>(bytes.size() - at);
    int result;
    do {
      char buffer[1 << 14];
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      result = inflate(&stream, Z_NO_FLUSH);
      text.append(buffer, sizeof buffer - stream.avail_out);
    } while (result == Z_OK);
    at = bytes.size() - stream.avail_in;
    inflateEnd(&stream);
    if (result != Z_STREAM_END) {
      *whole = false;
      break;
    }
    if (members != nullptr) ++*members;
  }
  return text;
}

#endif  // QUORVALE_TESTING_WARC_FILES_H_
