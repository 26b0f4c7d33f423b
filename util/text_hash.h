#ifndef QUORVALE_UTIL_TEXT_HASH_H_
#define QUORVALE_UTIL_TEXT_HASH_H_

#include <cstdint>
#include <string_view>

// The 64-bit FNV-1a hash of the bytes: the same on every platform and run,
// for names and choices that must not change from one run to the next.
inline uint64_t textHash(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char byte : text) hash = (hash ^ byte) * 0x100000001b3ULL;
  return hash;
}

#endif  // QUORVALE_UTIL_TEXT_HASH_H_
