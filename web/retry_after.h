#ifndef QUORVALE_WEB_RETRY_AFTER_H_
#define QUORVALE_WEB_RETRY_AFTER_H_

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

#endif  // QUORVALE_WEB_RETRY_AFTER_H_
