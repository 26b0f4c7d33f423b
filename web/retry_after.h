#ifndef QUORVALE_WEB_RETRY_AFTER_H_
#define QUORVALE_WEB_RETRY_AFTER_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

// The longest wait before a retry, whatever the site asks for.
constexpr long kMaxRetryWaitMs = 300000;

// The wait that a Retry-After header value asks for, in milliseconds, at
// most kMaxRetryWaitMs: a whole number of seconds, or an HTTP date (a date
// already past asks for none). Nothing when the value is neither. now is the
// current time, for the date form.
std::optional<long> retryAfterMs(std::string_view value, std::time_t now);

// The wait before retry number `retry` (1 for the first) when the site names
// none: firstMs, doubling with each retry, plus a jitter of up to half of
// that taken from draw; at most kMaxRetryWaitMs. firstMs is at least 0.
long backoffMs(int retry, long firstMs, uint64_t draw);

#endif  // QUORVALE_WEB_RETRY_AFTER_H_
