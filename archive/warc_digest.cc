/*
 * Makes SHA-1 digests with OpenSSL and writes them as WARC records state them; Sha1 sets its
 * context up when made and again in finish, so add needs no call before it.
 */
#include "archive/warc_digest.h"

Sha1::Sha1() : context_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(context_, EVP_sha1(), nullptr); }

Sha1::~Sha1() { EVP_MD_CTX_free(context_); }

void Sha1::add(std::string_view bytes) { EVP_DigestUpdate(context_, bytes.data(), bytes.size()); }

Sha1::Digest Sha1::finish() {
  Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_, digest.data(), &length);
  EVP_DigestInit_ex(context_, EVP_sha1(), nullptr);
  return digest;
}

std::string base32(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string text;
  text.reserve((bytes.size() + 4) / 5 * 8);
  uint32_t bits = 0;
  int pending = 0;  // bits in `bits` not yet written
  for (unsigned char byte : bytes) {
    bits = (bits << 8) | byte;
    pending += 8;
    while (pending >= 5) {
      pending -= 5;
      // Bits already written stay above the pending ones; the mask drops them.
      text += kAlphabet[(bits >> pending) & 31];
    }
  }
  // The 1 to 4 bits left are filled up with zeros on the right: f (01100110) gives 01100, M, then
  // 110 as 11000, Y.
  if (pending > 0) text += kAlphabet[(bits << (5 - pending)) & 31];
  while (text.size() % 8 != 0) text += '=';
  return text;
}

std::string warcDigest(const Sha1::Digest& digest) {
  return "sha1:" + base32(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string warcSha1(std::string_view bytes) {
  Sha1 sha1;
  sha1.add(bytes);
  return warcDigest(sha1.finish());
}
