#ifndef QUORVALE_WEB_ROBOTS_TXT_H_
#define QUORVALE_WEB_ROBOTS_TXT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/status.h"
#include "web/robots_agent.h"

// The most bytes of a robots.txt that are read; what follows is ignored.
constexpr size_t kMaxRobotsTxtBytes = 500 * 1024;

// The longest Crawl-delay taken, in milliseconds (an hour, the longest
// QUORVALE_DELAY_MS); a longer one counts as this.
constexpr int64_t kMaxCrawlDelayMs = 3600000;

// The rules of one robots.txt that apply to one crawler.
class RobotsRules {
 public:
  // No rules: every page is allowed.
  RobotsRules() = default;

  // Whether the crawler may fetch the page at pathAndQuery, such as
  // "/user.jsp?id=5" (an empty one counts as "/"): the rule with the longest
  // pattern that matches decides, an Allow over a Disallow of the same
  // length, and a page no rule matches is allowed; "/robots.txt" always is.
  // A path and a pattern are compared octet by octet with their
  // percent-escapes decoded ("%7E" is '~', "%2F" is '/'): an escape is one
  // octet, which a '*' or a literal takes whole or not at all. A pattern's
  // own '*' stands for any run of octets, and a '$' that ends it anchors it
  // to the end of the path; written "%2A" and "%24" they are themselves.
  bool allowed(std::string_view pathAndQuery) const { return !disallowedBy(pathAndQuery); }

  // The rule that disallows the page at pathAndQuery, as "Disallow: " and
  // its pattern as the file gives it; nothing when the page is allowed.
  std::optional<std::string_view> disallowedBy(std::string_view pathAndQuery) const;

  // The Crawl-delay of the crawler's groups, in milliseconds (the largest,
  // if they give several); nothing when they give none.
  std::optional<int64_t> crawlDelayMs() const { return crawlDelayMs_; }

 private:
  friend RobotsRules parseRobotsTxt(std::string_view text, std::string_view productToken);

  // One Allow or Disallow line.
  struct Rule {
    std::vector<std::string> pieces;  // the pattern's octets between its '*'s, escapes decoded
    bool anchored;                    // the pattern ended in '$': it must match the whole path
    bool allow;
    size_t priority;   // the octets of the pattern, '*' and '$' included, an escape one; the most wins
    std::string text;  // "Allow: " or "Disallow: " and the pattern as written
  };

  // Adds the rules and the Crawl-delay of other, another group for the same
  // crawler.
  void merge(const RobotsRules& other);

  std::vector<Rule> rules_;
  std::optional<int64_t> crawlDelayMs_;
};

// Reads a robots.txt (at most its first kMaxRobotsTxtBytes) for the crawler
// whose product token is productToken, such as "mirelt": the rules of every
// group that names that token (letter case aside), merged; when none does,
// those of the groups for "*"; when there are none either, no rules. A
// group is one or more User-agent lines and the Allow and Disallow lines
// after them; other lines (Crawl-delay, Sitemap, any unknown one) neither
// end a group nor start one, and a Crawl-delay counts for the group it
// stands in. Never fails: lines it does not understand are passed over.
RobotsRules parseRobotsTxt(std::string_view text, std::string_view productToken);

// The URL of the robots.txt that governs a site: "/robots.txt" on origin,
// which is a scheme, host and port such as "http://127.0.0.1:8080".
std::string robotsTxtUrl(std::string_view origin);

// How the request for a site's /robots.txt ended, as plain values.
struct RobotsAnswer {
  // The HTTP status of the last answer, after the redirects that were
  // followed; 0 or negative when no answer came (a transport error or a
  // time-out).
  int status = 0;
  std::string_view body;
  std::string_view error;    // why no page came, for the message; may be empty
  bool interrupted = false;  // Ctrl-C ended the request
};

// Which pages of a site a crawl may fetch, decided from its robots.txt.
class RobotsGate {
 public:
  // Every page allowed: what a crawl that ignores robots.txt uses.
  RobotsGate() = default;

  // Decides from the answer to the request for /robots.txt, for the crawler
  // of productToken. A 2xx answer gives the rules of its body; a 4xx answer
  // (but 429) means the site has none, and every page is allowed, and so
  // does a 3xx that was not followed (see RobotsRequest). A 5xx or 429
  // answer, or no answer at all, is an error, since then no page may be
  // fetched; its message says so of whose pages they are ("the site", or
  // the origin). An interrupted request is a cancelled error. *gate is set
  // only on success.
  static Status fromAnswer(const RobotsAnswer& answer, std::string_view productToken, RobotsGate* gate,
                           std::string_view whose = "the site");

  // Whether the page at url may be fetched. url is absolute, on the origin
  // of the robots.txt ("http://host:8080/user.jsp?id=5"), or a path with its
  // query ("/user.jsp?id=5"); a fragment is not looked at.
  bool allowed(std::string_view url) const { return !disallowedBy(url); }
  // The rule that disallows the page at url, as RobotsRules::disallowedBy
  // gives it; nothing when it is allowed.
  std::optional<std::string_view> disallowedBy(std::string_view url) const;

  const RobotsRules& rules() const { return rules_; }

 private:
  explicit RobotsGate(RobotsRules rules) : rules_(std::move(rules)) {}

  RobotsRules rules_;
};

#endif  // QUORVALE_WEB_ROBOTS_TXT_H_
