#include "driver/environment.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "util/whole_number.h"
#include "web/cookie_jar.h"
#include "web/site_root.h"

namespace {

constexpr long kMaxTimeoutSeconds = 24L * 60 * 60;

}  // namespace

Status applyEnvironment(const EnvironmentLookup& lookup, CrawlSettings* settings) {
  if (const char* site = lookup("QUORVALE_SITE")) {
    Status status = setSiteRoot(site);
    if (!status.ok()) return Status::Error("QUORVALE_SITE: " + status.message());
  }
  if (const char* timeout = lookup("QUORVALE_TIMEOUT")) {
    char* end = nullptr;
    errno = 0;
    long seconds = std::strtol(timeout, &end, 10);
    if (errno != 0 || end == timeout || *end != '\0' || seconds < 1 || seconds > kMaxTimeoutSeconds) {
      return Status::Error("QUORVALE_TIMEOUT: '" + std::string(timeout) +
                           "' is not a number of seconds from 1 to 86400");
    }
    settings->timeoutMs = seconds * 1000;
  }
  if (const char* policy = lookup("QUORVALE_ON_FAILURE")) {
    std::string value = policy;
    if (value == "stop") {
      settings->onFailure = FailurePolicy::kStop;
    } else if (value == "skip") {
      settings->onFailure = FailurePolicy::kSkip;
    } else {
      return Status::Error("QUORVALE_ON_FAILURE: '" + value + "' is neither 'stop' nor 'skip'");
    }
  }
  if (const char* maxFriends = lookup("QUORVALE_MAX_FRIENDS")) {
    std::optional<int32_t> limit = parseWholeNumber(maxFriends);
    if (!limit || *limit < 1) {
      return Status::Error("QUORVALE_MAX_FRIENDS: '" + std::string(maxFriends) +
                           "' is not a number of friends from 1 to 2147483647");
    }
    settings->maxFriends = *limit;
  }
  if (const char* email = lookup("QUORVALE_EMAIL")) {
    processCookieJar().setCookieValue("friendster_email", email);
  }
  if (const char* password = lookup("QUORVALE_PASSWORD")) {
    processCookieJar().setCookieValue("friendster_password", password);
  }
  return Status::Ok();
}
