#ifndef QUORVALE_ARCHIVE_WARC_DIGEST_H_
#define QUORVALE_ARCHIVE_WARC_DIGEST_H_

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The SHA-1 of bytes given a piece at a time.
class Sha1 {
 public:
  using Digest = std::array<uint8_t, 20>;

  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;

  void add(std::string_view bytes);
  // The digest of everything added since the last finish (or since made);
  // the next add starts a new one.
  Digest finish();

 private:
  EVP_MD_CTX* context_;
};

// bytes in base 32 (RFC 4648: the upper-case alphabet A-Z 2-7, '=' padding
// to a multiple of 8 characters).
std::string base32(std::string_view bytes);

// A digest as a WARC record states it: "sha1:" and the 32 characters of its
// base 32.
std::string warcDigest(const Sha1::Digest& digest);

// warcDigest of the SHA-1 of bytes.
std::string warcSha1(std::string_view bytes);

#endif  // QUORVALE_ARCHIVE_WARC_DIGEST_H_
