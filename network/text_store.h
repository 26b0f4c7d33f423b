#ifndef QUORVALE_NETWORK_TEXT_STORE_H_
#define QUORVALE_NETWORK_TEXT_STORE_H_

#include <cstddef>
#include <string_view>

#include "network/arena.h"

// The name and the location of a member until its profile page is read.
inline constexpr std::string_view kUnknown = "Unknown";

// The record of every person whose name and location are both "Unknown",
// shared by all of them and held by no store (see TextStore).
inline constexpr char kUnknownRecord[] = "\x07Unknown\x07Unknown";

// The names and locations of people, each pair kept as one record of bytes
// at a stable address: the name's length, the name, the location's length
// and the location, each length in 7-bit groups, low group first, the high
// bit set on all but the last.
class TextStore {
 public:
  TextStore() : bytes_(size_t{1} << 20) {}

  // Stores a pair, or gives kUnknownRecord for ("Unknown", "Unknown"). The
  // record stays valid until the store is destroyed or truncated below it.
  const char* add(std::string_view name, std::string_view location);

  static std::string_view name(const char* record) { return textAt(record); }
  static std::string_view location(const char* record) {
    std::string_view name = textAt(record);
    return textAt(name.data() + name.size());
  }

  using Mark = Arena<char>::Mark;
  Mark mark() const { return bytes_.mark(); }
  void truncate(const Mark& mark) { bytes_.truncate(mark); }
  // See Arena::setFillAhead.
  void setFillAhead(bool on) { bytes_.setFillAhead(on); }

 private:
  // The text whose length starts at the pointer.
  static std::string_view textAt(const char* at) {
    size_t length = 0;
    int shift = 0;
    unsigned char byte;
    do {
      byte = static_cast<unsigned char>(*at++);
      length |= static_cast<size_t>(byte & 0x7f) << shift;
      shift += 7;
    } while (byte & 0x80);
    return {at, length};
  }

  Arena<char> bytes_;
};

#endif  // QUORVALE_NETWORK_TEXT_STORE_H_
