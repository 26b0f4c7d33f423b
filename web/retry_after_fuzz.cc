// Fuzz target: the Retry-After header value, as seconds or an HTTP date.
// Whatever the site sends, the wait is within 0 and kMaxRetryWaitMs, and it
// does not grow when the same value is read later.

#include <cstdint>
#include <string_view>

#include "web/retry_after.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  // Sun, 06 Nov 1994 08:49:37 GMT, and a day later.
  constexpr std::time_t kNow = 784111777, kLater = kNow + 86400;
  const std::optional<long> wait = retryAfterMs(value, kNow);
  const std::optional<long> later = retryAfterMs(value, kLater);
  if (wait.has_value() != later.has_value()) __builtin_trap();
  if (!wait) return 0;
  if (*wait < 0 || *wait > kMaxRetryWaitMs || *later < 0 || *later > *wait) __builtin_trap();
  return 0;
}
