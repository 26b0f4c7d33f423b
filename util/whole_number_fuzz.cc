// Fuzz target: whole numbers of the command line, checked against the C
// library's reading of the same text.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/whole_number.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::optional<int32_t> value = parseWholeNumber(text);
  if (!value) return 0;
  // Whatever it accepts, strtol reads whole and to the same value.
  char* end = nullptr;
  errno = 0;
  long reference = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size() || reference != *value) __builtin_trap();
  return 0;
}
