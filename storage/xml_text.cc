#include "storage/xml_text.h"

#include <cstdint>

namespace {

constexpr std::string_view kReplacement = "\xef\xbf\xbd";  // U+FFFD

// The length of the well-formed UTF-8 sequence at the start of bytes, and
// its code point; 0 when the bytes do not start with one.
size_t decodeUtf8(std::string_view bytes, uint32_t* codePoint) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  size_t length;
  unsigned char secondLow = 0x80, secondHigh = 0xbf;  // the range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) secondLow = 0xa0;   // no overlong forms
    if (lead == 0xed) secondHigh = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) secondLow = 0x90;
    if (lead == 0xf4) secondHigh = 0x8f;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() < length || byte(1) < secondLow || byte(1) > secondHigh) return 0;
  uint32_t value = lead & (0x7f >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    value = value << 6 | (byte(i) & 0x3f);
  }
  *codePoint = value;
  return length;
}

// A character that XML 1.0 allows in a document.
bool xmlAllows(uint32_t c) {
  return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd) || c >= 0x10000;
}

// Hands each character of the bytes, cleaned as appendCleanText says, to
// take(code point, its UTF-8 bytes).
template <typename Take>
void forEachCleanCharacter(std::string_view bytes, Take take) {
  while (!bytes.empty()) {
    uint32_t codePoint = 0;
    const size_t length = decodeUtf8(bytes, &codePoint);
    if (length == 0 || !xmlAllows(codePoint)) {
      take(0xfffd, kReplacement);
      bytes.remove_prefix(length == 0 ? 1 : length);
    } else {
      take(codePoint, bytes.substr(0, length));
      bytes.remove_prefix(length);
    }
  }
}

}  // namespace

void appendCleanText(std::string_view bytes, std::string* out) {
  forEachCleanCharacter(bytes, [out](uint32_t, std::string_view character) { out->append(character); });
}

void appendXmlText(std::string_view bytes, std::string* out) {
  forEachCleanCharacter(bytes, [out](uint32_t codePoint, std::string_view character) {
    switch (codePoint) {
      case '&':
        out->append("&amp;");
        break;
      case '<':
        out->append("&lt;");
        break;
      case '>':
        out->append("&gt;");
        break;
      case '"':
        out->append("&quot;");
        break;
      case '\'':
        out->append("&apos;");
        break;
      case '\r':
        out->append("&#13;");
        break;
      default:
        out->append(character);
    }
  });
}
