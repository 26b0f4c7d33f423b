#ifndef QUORVALE_UTIL_ATOI_H_
#define QUORVALE_UTIL_ATOI_H_

#include <cstdint>
#include <cstdlib>

// Converts text by the atoi rules: leading white space, an optional sign and
// the decimal digits after it; text without digits gives 0. Unlike atoi it
// is defined for numbers out of range: they saturate to a long, then wrap to
// 32 bits, which is what the C library's atoi gives on this platform.
inline int32_t atoiValue(const char* text) {
  return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

#endif  // QUORVALE_UTIL_ATOI_H_
