#ifndef QUORVALE_UTIL_WHOLE_NUMBER_H_
#define QUORVALE_UTIL_WHOLE_NUMBER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The decimal number at the start of a text, read by the atoi rules: white
// space, an optional sign, then the digits.
struct LeadingNumber {
  size_t digits = 0;        // how many digits there were; 0 gives value 0
  size_t end = 0;           // where the text after the digits starts
  bool outOfRange = false;  // the number lies outside the signed 32-bit range
  int32_t value = 0;        // the number, when in range
};

// Reads the number at the start of text. With lineFeedEnds, a line feed is
// not white space: the number must stand before it.
LeadingNumber readLeadingNumber(std::string_view text, bool lineFeedEnds);

// Reads a whole decimal number within the signed 32-bit range: optional
// leading white space, an optional sign, at least one digit, and nothing
// after the digits. Returns nothing for any other text.
std::optional<int32_t> parseWholeNumber(std::string_view text);

#endif  // QUORVALE_UTIL_WHOLE_NUMBER_H_
