/*
 * Builds the text parts of a WARC record as strings, with no I/O of its own. warcHeader and
 * warcFieldsBlock pass values through oneLineValue but write names as given, so callers must
 * supply names without line breaks. The id and date depend on nothing but their arguments.
 */
#include "archive/warc_record.h"

#include <strings.h>

#include <cstdio>

const std::string* findField(const WarcFields& fields, std::string_view name) {
  for (const auto& [fieldName, value] : fields) {
    // Equal sizes are checked first because strncasecmp stops after name.size() bytes: without
    // that, "WARC-Typ" would find "WARC-Type".
    if (fieldName.size() == name.size() && strncasecmp(fieldName.data(), name.data(), name.size()) == 0) return &value;
  }
  return nullptr;
}

std::string oneLineValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line;
  line.reserve(value.size());
  // As unsigned char, bytes from 0x80 up fail both tests and pass unchanged; a negative signed
  // char would be escaped.
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) {
      line += '%';
      line += kHex[c >> 4];
      line += kHex[c & 15];
    } else {
      line += static_cast<char>(c);
    }
  }
  return line;
}

std::string warcHeader(const WarcFields& fields, uint64_t blockLength) {
  std::string header = kWarcVersion;
  header += "\r\n";
  for (const auto& [name, value] : fields) {
    header += name;
    header += ": ";
    header += oneLineValue(value);
    header += "\r\n";
  }
  header += "Content-Length: " + std::to_string(blockLength) + "\r\n\r\n";
  return header;
}

std::string warcFieldsBlock(const WarcFields& fields) {
  std::string block;
  for (const auto& [name, value] : fields) block += name + ": " + oneLineValue(value) + "\r\n";
  return block;
}

std::string warcRecordId(uint64_t highBits, uint64_t lowBits) {
  // Version 4 in the high nibble of the seventh byte; variant 10 in the top
  // bits of the ninth.
  highBits = (highBits & ~uint64_t{0xf000}) | 0x4000;
  // A ninth byte of 0xfe becomes 0xbe: its top two bits are cleared, then set to 10.
  lowBits = (lowBits & ~(uint64_t{3} << 62)) | (uint64_t{2} << 62);
  char text[64];
  std::snprintf(text, sizeof text, "<urn:uuid:%08x-%04x-%04x-%04x-%012llx>", static_cast<unsigned>(highBits >> 32),
                static_cast<unsigned>((highBits >> 16) & 0xffff), static_cast<unsigned>(highBits & 0xffff),
                static_cast<unsigned>(lowBits >> 48), static_cast<unsigned long long>(lowBits & 0xffffffffffffULL));
  return text;
}

std::string warcDate(std::time_t time) {
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}
