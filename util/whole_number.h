#ifndef QUORVALE_UTIL_WHOLE_NUMBER_H_
#define QUORVALE_UTIL_WHOLE_NUMBER_H_

#include <cstdint>
#include <optional>
#include <string_view>

// Reads a whole decimal number within the signed 32-bit range: optional
// leading white space, an optional sign, at least one digit, and nothing
// after the digits. Returns nothing for any other text.
std::optional<int32_t> parseWholeNumber(std::string_view text);

#endif  // QUORVALE_UTIL_WHOLE_NUMBER_H_
