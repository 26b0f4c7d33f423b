/*
 * Decides, without keeping any state, whether a failure may be retried and where a redirect leads;
 * the caller keeps the count of hops.
 */
#include "web/fetch_rules.h"

#include <optional>
#include <utility>

#include "web/url.h"

bool mayPassStatus(int status) {
  return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

bool mayPassFailure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return true;
    default:
      return false;
  }
}

bool isDeadConnection(CURLcode code) {
  return code == CURLE_GOT_NOTHING || code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR;
}

RedirectStep redirectStep(const std::string& url, const std::string& location, int followed) {
  using Kind = RedirectStep::Kind;
  // Tested before resolving, so a missing target is never resolved against url.
  if (location.empty()) return {Kind::kNoTarget, {}};
  std::optional<std::string> target = resolveUrl(url, location);
  if (!target) return {Kind::kInvalidTarget, {}};
  if (!isWebUrl(*target)) return {Kind::kOtherScheme, std::move(*target)};
  // Tested last, so an ftp target gives kOtherScheme even at the limit. With 19 followed a web
  // target still gives kFollow; with 20, kTooMany.
  if (followed >= kMaxRedirects) return {Kind::kTooMany, {}};
  return {Kind::kFollow, std::move(*target)};
}
