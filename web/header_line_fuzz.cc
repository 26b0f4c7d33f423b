// Fuzz target: the response header reader on arbitrary header lines, as the
// fetcher reads them: Location, Retry-After and Set-Cookie.

#include <cstdint>
#include <ctime>
#include <string_view>

#include "web/header_line.h"
#include "web/retry_after.h"
#include "web/set_cookie.h"

namespace {

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A header value is trimmed and points into its line.
void checkValue(std::string_view line, std::optional<std::string_view> value) {
  if (!value || value->empty()) return;
  if (value->data() < line.data() || value->data() + value->size() > line.data() + line.size()) __builtin_trap();
  if (isWhiteSpace(value->front()) || isWhiteSpace(value->back())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  checkValue(line, headerValue(line, "Location"));
  std::optional<std::string_view> retryAfter = headerValue(line, "Retry-After");
  checkValue(line, retryAfter);
  if (retryAfter) {
    std::optional<long> waitMs = retryAfterMs(*retryAfter, std::time(nullptr));
    if (waitMs && (*waitMs < 0 || *waitMs > kMaxRetryWaitMs)) __builtin_trap();
  }
  if (std::optional<ReceivedCookie> cookie = parseSetCookieLine(line)) {
    if (cookie->name.empty() || cookie->name.find(';') != std::string::npos) __builtin_trap();
    if (cookie->value.find(';') != std::string::npos) __builtin_trap();
  }
  return 0;
}
