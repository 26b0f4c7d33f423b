#include "driver/environment.h"

#include <cerrno>
#include <cstdlib>
#include <string>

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
  if (const char* email = lookup("QUORVALE_EMAIL")) {
    processCookieJar().setCookieValue("friendster_email", email);
  }
  if (const char* password = lookup("QUORVALE_PASSWORD")) {
    processCookieJar().setCookieValue("friendster_password", password);
  }
  return Status::Ok();
}
