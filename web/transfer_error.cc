#include "web/transfer_error.h"

#include <cctype>

namespace {

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// The length of the elapsed time that starts at the front of text, " after
// DIGITS ms" or " after DIGITS milliseconds" ending where no letter
// follows; 0 when text does not start with one.
size_t elapsedTimeLength(std::string_view text) {
  constexpr std::string_view kAfter = " after ";
  if (!text.starts_with(kAfter)) return 0;
  size_t at = kAfter.size();
  const size_t digitsAt = at;
  while (at < text.size() && isDigit(text[at])) ++at;
  if (at == digitsAt) return 0;
  for (std::string_view unit : {" milliseconds", " ms"}) {
    if (text.substr(at).starts_with(unit)) {
      const size_t end = at + unit.size();
      return end < text.size() && isLetter(text[end]) ? 0 : end;
    }
  }
  return 0;
}

}  // namespace

std::string withoutElapsedTimes(std::string_view message) {
  std::string text;
  text.reserve(message.size());
  for (size_t at = 0; at < message.size();) {
    if (size_t length = elapsedTimeLength(message.substr(at)); length > 0) {
      at += length;
    } else {
      text += message[at++];
    }
  }
  return text;
}
