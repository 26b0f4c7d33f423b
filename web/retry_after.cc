#include "web/retry_after.h"

#include <curl/curl.h>

#include <algorithm>
#include <string>

#include "web/header_line.h"

std::optional<long> retryAfterMs(std::string_view value, std::time_t now) {
  value = trimWhiteSpace(value);
  if (value.empty()) return std::nullopt;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    long seconds = 0;
    for (char digit : value) {
      seconds = seconds * 10 + (digit - '0');
      if (seconds * 1000 >= kMaxRetryWaitMs) return kMaxRetryWaitMs;
    }
    return seconds * 1000;
  }
  // A text with a zero byte is no date; curl_getdate stops at it.
  if (value.find('\0') != std::string_view::npos) return std::nullopt;
  std::time_t date = curl_getdate(std::string(value).c_str(), nullptr);
  if (date == -1) return std::nullopt;
  if (date <= now) return 0;
  if (date - now >= kMaxRetryWaitMs / 1000) return kMaxRetryWaitMs;
  return static_cast<long>(date - now) * 1000;
}

long backoffMs(int retry, long firstMs, uint64_t draw) {
  const int doublings = std::clamp(retry - 1, 0, 20);
  const long base = std::min(firstMs << doublings, kMaxRetryWaitMs);
  const long jitter = static_cast<long>(draw % static_cast<uint64_t>(base / 2 + 1));
  return std::min(base + jitter, kMaxRetryWaitMs);
}
