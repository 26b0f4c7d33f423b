#ifndef QUORVALE_UTIL_ASCII_TEXT_H_
#define QUORVALE_UTIL_ASCII_TEXT_H_

#include <algorithm>
#include <string_view>

// Text of the ASCII formats the program reads and writes (HTTP, WARC,
// robots.txt), whatever the locale.

// Whether a and b are the same text, ASCII letters compared without their case.
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&lower](char x, char y) { return lower(x) == lower(y); });
}

// text without the spaces and tabs at its ends (HTTP's optional white space).
inline std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

#endif  // QUORVALE_UTIL_ASCII_TEXT_H_
