#include "network/text_store.h"

#include <cstring>

namespace {

static_assert(kUnknown.size() == 7 && std::string_view(kUnknownRecord + 1, 7) == kUnknown &&
              std::string_view(kUnknownRecord + 9, 7) == kUnknown);

// Bytes that the length of a text takes.
size_t lengthBytes(size_t length) {
  size_t bytes = 1;
  while (length >= 0x80) {
    length >>= 7;
    ++bytes;
  }
  return bytes;
}

char* putText(char* at, std::string_view text) {
  size_t length = text.size();
  while (length >= 0x80) {
    *at++ = static_cast<char>(0x80 | (length & 0x7f));
    length >>= 7;
  }
  *at++ = static_cast<char>(length);
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

}  // namespace

const char* TextStore::add(std::string_view name, std::string_view location) {
  if (name == kUnknown && location == kUnknown) return kUnknownRecord;
  char* record =
      bytes_.allocate(lengthBytes(name.size()) + name.size() + lengthBytes(location.size()) + location.size());
  putText(putText(record, name), location);
  return record;
}
