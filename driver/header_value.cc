#include "driver/header_value.h"

namespace {

const char* controlCharacterName(unsigned char c) {
  switch (c) {
    case '\0':
      return "a NUL";
    case '\t':
      return "a tab";
    case '\n':
      return "a line feed";
    case '\r':
      return "a carriage return";
    case 0x7f:
      return "a DEL";
    default:
      return "a control character";
  }
}

}  // namespace

const char* controlCharacterIn(std::string_view text) {
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return controlCharacterName(byte);
  }
  return nullptr;
}

const char* cookieBreakerIn(std::string_view text) {
  for (char c : text) {
    if (c == ';') return "a ';'";
    if (const char* kind = controlCharacterIn(std::string_view(&c, 1))) return kind;
  }
  return nullptr;
}
