// Fuzz target: the Cookie request header reader on arbitrary headers.

#include <cstdint>
#include <string_view>

#include "site/cookie_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view header(reinterpret_cast<const char*>(data), size);
  std::optional<std::string_view> value = cookieValue(header, "friendster_password");
  if (value && (value->data() < header.data() || value->data() + value->size() > header.data() + header.size())) {
    __builtin_trap();  // the value must point into the header
  }
  return 0;
}
