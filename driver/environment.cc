#include "driver/environment.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "crawler/page_readers.h"
#include "driver/gather_watch.h"
#include "driver/header_value.h"
#include "util/whole_number.h"
#include "web/robots_agent.h"

namespace {

constexpr long kMaxTimeoutSeconds = 24L * 60 * 60;
constexpr long kMaxDelayMs = 60L * 60 * 1000;
constexpr long kMaxRetries = 100;
constexpr long kMaxArchiveMegabytes = 1L << 20;

// Reads a login variable into the jar as the cookie cookieName.
Status readLogin(const EnvironmentLookup& lookup, const char* name, const char* cookieName, WebContext* web) {
  const char* value = lookup(name);
  if (value == nullptr) return Status::Ok();
  if (const char* kind = cookieBreakerIn(value)) {
    return Status::InvalidArgument(std::string(name) + ": the value holds " + kind +
                                   ", which a login cookie cannot carry");
  }
  web->cookies().setCookieValue(cookieName, value);
  return Status::Ok();
}

// Checks that the file can be opened and read, as curl will read it.
Status checkReadable(const char* name, const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    char byte;
    if (::read(fd, &byte, 1) < 0) error = errno;
    ::close(fd);
  }
  if (error == 0) return Status::Ok();
  return Status::InvalidArgument(std::string(name) + ": cannot read '" + path + "': " + std::strerror(error));
}

Status readFetchText(const EnvironmentLookup& lookup, FetchSettings* fetch) {
  if (const char* agent = lookup("QUORVALE_USER_AGENT")) {
    if (*agent == '\0') return Status::InvalidArgument("QUORVALE_USER_AGENT: the user agent is empty");
    if (const char* kind = controlCharacterIn(agent)) {
      return Status::InvalidArgument(std::string("QUORVALE_USER_AGENT: the value holds ") + kind +
                                     ", which a header line cannot carry");
    }
    fetch->userAgent = agent;
  }
  if (const char* bundle = lookup("QUORVALE_CA_BUNDLE")) {
    if (*bundle == '\0') return Status::InvalidArgument("QUORVALE_CA_BUNDLE: the file name is empty");
    Status readable = checkReadable("QUORVALE_CA_BUNDLE", bundle);
    if (!readable.ok()) return readable;
    fetch->caBundle = bundle;
  }
  return Status::Ok();
}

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
  status = readFetchText(lookup, &fetch);
  if (!status.ok()) return status;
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
  if (const char* robots = lookup("QUORVALE_ROBOTS")) {
    std::string value = robots;
    if (value == "ignore") {
      settings->robots = RobotsPolicy::kIgnore;
    } else if (value == "obey") {
      settings->robots = RobotsPolicy::kObey;
    } else {
      return Status::InvalidArgument("QUORVALE_ROBOTS: '" + value + "' is neither 'ignore' nor 'obey'");
    }
  }
  if (const char* agent = lookup("QUORVALE_ROBOTS_AGENT")) {
    // Shown back only when it holds nothing that could disturb the line.
    if (!isProductToken(agent)) {
      return Status::InvalidArgument(std::string("QUORVALE_ROBOTS_AGENT: ") +
                                     (controlCharacterIn(agent) ? "the value" : "'" + std::string(agent) + "'") +
                                     " is not a product token: one or more letters, '-' and '_'");
    }
    settings->robotsAgent = agent;
  }
  status = readLogin(lookup, "QUORVALE_EMAIL", kEmailCookie, web);
  if (status.ok()) status = readLogin(lookup, "QUORVALE_PASSWORD", kPasswordCookie, web);
  return status;
}

Status readWarcSettings(const EnvironmentLookup& lookup, WarcSettings* warc) {
  long maxMegabytes = warc->maxMegabytes;
  Status status = readNumber(lookup, "QUORVALE_WARC_MAX_MB", 1, kMaxArchiveMegabytes, "megabytes", &maxMegabytes);
  if (!status.ok()) return status;
  warc->maxMegabytes = maxMegabytes;
  if (const char* prefix = lookup("QUORVALE_WARC")) warc->prefix = prefix;
  return Status::Ok();
}

void printSettings(std::FILE* out) {
  const FetchSettings fetch;
  const CrawlSettings crawl;
  const WatchSettings watch;
  const WarcSettings warc;
  std::fprintf(
      out,
      "\nSettings, from the environment:\n"
      "   QUORVALE_SITE          the site to crawl, an http or https URL (no default: -gather needs it)\n"
      "   QUORVALE_EMAIL         the login address, as -email gives it (default none)\n"
      "   QUORVALE_PASSWORD      the password, as -password gives it (default none)\n"
      "   QUORVALE_TIMEOUT       seconds one request may take, 1 to %ld (default %ld)\n"
      "   QUORVALE_CONNECTIONS   visits and connections at once, 1 to %d (default %d)\n"
      "   QUORVALE_DELAY_MS      least milliseconds between the starts of two requests (default %ld)\n"
      "   QUORVALE_RETRIES       requests again for a page that failed in passing, to %ld (default %d)\n"
      "   QUORVALE_ON_FAILURE    at a page that cannot be read: stop or skip (default %s)\n"
      "   QUORVALE_MAX_FRIENDS   the longest friends listing taken (default %d)\n"
      "   QUORVALE_CHECKPOINT    a file (and its journal) every -gather keeps its visits in as it goes (default none)\n"
      "   QUORVALE_CHECKPOINT_SECONDS  seconds before a failed checkpoint is written whole again (default %d)\n"
      "   QUORVALE_PROGRESS      0 turns the progress line off, 1 leaves it on (default %d)\n"
      "   QUORVALE_WARC          a prefix: every -gather keeps the answers it read in PREFIX-NNNNN.warc.gz\n"
      "                          files, a web archive (default none)\n"
      "   QUORVALE_WARC_MAX_MB   megabytes at which an archive file is closed and the next begun,\n"
      "                          1 to %ld (default %ld)\n"
      "   QUORVALE_USER_AGENT    the User-Agent header of every request (default '%s')\n"
      "   QUORVALE_ROBOTS        the site's robots.txt: ignore or obey (default %s)\n"
      "   QUORVALE_ROBOTS_AGENT  the product token that picks the crawler's group of robots.txt,\n"
      "                          letters, - and _ (default: the User-Agent's first product)\n"
      "   QUORVALE_CA_BUNDLE     a file of certificate authorities that https trusts instead of\n"
      "                          the system's (default none: the system's)\n"
      "\nHops, in the data file, the exports and their hop limits, are the hop at which a person was\n"
      "first found in a friends listing that was read (the start person is 0). Suspended members'\n"
      "listings are not read, so a person can have more hops than the exported friendships put\n"
      "between it and the start person; within N hops holds the people found at hop N or less.\n"
      "\nThe manual tells more: man quorvale\n",
      kMaxTimeoutSeconds, fetch.timeoutMs / 1000, kMaxConnections, fetch.connections, fetch.delayMs, kMaxRetries,
      fetch.retries, crawl.onFailure == FailurePolicy::kStop ? "stop" : "skip", crawl.maxFriends,
      watch.checkpointSeconds, watch.progress ? 1 : 0, kMaxArchiveMegabytes, warc.maxMegabytes, fetch.userAgent.c_str(),
      crawl.robots == RobotsPolicy::kIgnore ? "ignore" : "obey");
}
