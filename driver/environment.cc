#include "driver/environment.h"

#include <optional>
#include <string>

#include "util/whole_number.h"

namespace {

constexpr long kMaxTimeoutSeconds = 24L * 60 * 60;
constexpr long kMaxDelayMs = 60L * 60 * 1000;
constexpr long kMaxRetries = 100;

}  // namespace

Status readNumber(const EnvironmentLookup& lookup, const char* name, long low, long high, const char* what,
                  long* value) {
  const char* text = lookup(name);
  if (text == nullptr) return Status::Ok();
  std::optional<int32_t> number = parseWholeNumber(text);
  if (!number || *number < low || *number > high) {
    return Status::InvalidArgument(std::string(name) + ": '" + text + "' is not a number of " + what + " from " +
                                   std::to_string(low) + " to " + std::to_string(high));
  }
  *value = *number;
  return Status::Ok();
}

Status applyEnvironment(const EnvironmentLookup& lookup, WebContext* web, CrawlSettings* settings) {
  settings->web = web;
  if (const char* site = lookup("QUORVALE_SITE")) {
    Status status = web->root().set(site);
    if (!status.ok()) return status.withPrefix("QUORVALE_SITE: ");
  }
  FetchSettings& fetch = web->settings();
  long timeoutSeconds = fetch.timeoutMs / 1000;
  long connections = fetch.connections;
  long delayMs = fetch.delayMs;
  long retries = fetch.retries;
  Status status = readNumber(lookup, "QUORVALE_TIMEOUT", 1, kMaxTimeoutSeconds, "seconds", &timeoutSeconds);
  if (status.ok()) {
    status = readNumber(lookup, "QUORVALE_CONNECTIONS", 1, kMaxConnections, "connections", &connections);
  }
  if (status.ok()) status = readNumber(lookup, "QUORVALE_DELAY_MS", 0, kMaxDelayMs, "milliseconds", &delayMs);
  if (status.ok()) status = readNumber(lookup, "QUORVALE_RETRIES", 0, kMaxRetries, "retries", &retries);
  if (!status.ok()) return status;
  fetch.timeoutMs = timeoutSeconds * 1000;
  fetch.connections = static_cast<int>(connections);
  fetch.delayMs = delayMs;
  fetch.retries = static_cast<int>(retries);
  if (const char* policy = lookup("QUORVALE_ON_FAILURE")) {
    std::string value = policy;
    if (value == "stop") {
      settings->onFailure = FailurePolicy::kStop;
    } else if (value == "skip") {
      settings->onFailure = FailurePolicy::kSkip;
    } else {
      return Status::InvalidArgument("QUORVALE_ON_FAILURE: '" + value + "' is neither 'stop' nor 'skip'");
    }
  }
  long maxFriends = settings->maxFriends;
  status = readNumber(lookup, "QUORVALE_MAX_FRIENDS", 1, INT32_MAX, "friends", &maxFriends);
  if (!status.ok()) return status;
  settings->maxFriends = static_cast<int32_t>(maxFriends);
  if (const char* email = lookup("QUORVALE_EMAIL")) {
    web->cookies().setCookieValue("friendster_email", email);
  }
  if (const char* password = lookup("QUORVALE_PASSWORD")) {
    web->cookies().setCookieValue("friendster_password", password);
  }
  return Status::Ok();
}
