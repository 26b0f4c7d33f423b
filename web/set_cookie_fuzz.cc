// Fuzz target: the Set-Cookie header reader on arbitrary header lines.

#include <cstdint>
#include <string_view>

#include "web/set_cookie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  std::optional<ReceivedCookie> cookie = parseSetCookieLine(line);
  if (cookie && (cookie->name.empty() || cookie->name.find(';') != std::string::npos)) __builtin_trap();
  return 0;
}
