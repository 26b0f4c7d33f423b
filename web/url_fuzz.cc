// Fuzz target: URL resolution and the origin check. The input is a base URL
// and a reference, split at the first line feed.

#include <cstdint>
#include <string>

#include "web/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t split = text.find('\n');
  std::string base = text.substr(0, split);
  std::string reference = split == std::string::npos ? "" : text.substr(split + 1);

  std::optional<std::string> resolved = resolveUrl(base, reference);
  if (!resolved) return 0;
  // A resolved web address is absolute: it resolves to itself against any
  // base, so a redirect names the same page wherever it comes from.
  if (isWebUrl(*resolved) && resolveUrl("http://other.invalid/x", *resolved) != resolved) __builtin_trap();
  std::optional<Origin> origin = originOf(*resolved);
  if (!origin) return 0;
  if (!sameOrigin(*origin, *origin)) __builtin_trap();
  if (origin->host.empty() || origin->port.empty()) __builtin_trap();
  // Only http and https addresses are fetched.
  if (isWebUrl(*resolved) != (origin->scheme == "http" || origin->scheme == "https")) __builtin_trap();
  std::optional<Origin> baseOrigin = originOf(base);
  if (baseOrigin && sameOrigin(*baseOrigin, *origin) != sameOrigin(*origin, *baseOrigin)) __builtin_trap();
  return 0;
}
