#include "util/whole_number.h"

namespace {

bool isWhiteSpace(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

}  // namespace

LeadingNumber readLeadingNumber(std::string_view text, bool lineFeedEnds) {
  size_t pos = 0;
  while (pos < text.size() && isWhiteSpace(text[pos]) && !(lineFeedEnds && text[pos] == '\n')) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  // The magnitude of INT32_MIN is one more than that of INT32_MAX.
  const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
  LeadingNumber number;
  int64_t magnitude = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++number.digits) {
    if (number.outOfRange) continue;
    magnitude = magnitude * 10 + (text[pos] - '0');
    number.outOfRange = magnitude > limit;
  }
  number.end = pos;
  if (!number.outOfRange) number.value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return number;
}

std::optional<int32_t> parseWholeNumber(std::string_view text) {
  const LeadingNumber number = readLeadingNumber(text, false);
  if (number.digits == 0 || number.outOfRange || number.end != text.size()) return std::nullopt;
  return number.value;
}
