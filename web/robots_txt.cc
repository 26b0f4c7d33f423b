#include "web/robots_txt.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kHexDigits[] = "0123456789ABCDEF";

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

bool isTokenChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The characters that an escape never needs to stand for.
bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(static_cast<char>(c)) || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\v\f";
  size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// Whether '*' stands for any run of bytes (in a pattern) or for itself (in
// a path).
enum class Star { kWildcard, kLiteral };

// Appends text in the one form in which paths and patterns are compared, so
// that the spellings of one address compare equal: every byte but the
// unreserved characters (letters, digits, '-', '.', '_', '~') is escaped
// with upper-case hex digits, and an escape of an unreserved character is
// the character. Reserved characters thus compare equal to their escapes
// ("https://" to "https%3A%2F%2F"), a '%' that starts no escape is "%25",
// and only a pattern's own '*' is a wildcard: its "%2A" matches a path's '*'.
void appendComparable(std::string_view text, Star star, std::string* out) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '*' && star == Star::kWildcard) {
      out->push_back('*');
      continue;
    }
    if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      c = static_cast<unsigned char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    }
    if (isUnreserved(c)) {
      out->push_back(static_cast<char>(c));
    } else {
      out->push_back('%');
      out->push_back(kHexDigits[c >> 4]);
      out->push_back(kHexDigits[c & 15]);
    }
  }
}

// The octets a comparable pattern stands for: an escape is one.
size_t octetsOf(std::string_view comparable) {
  return comparable.size() - 2 * static_cast<size_t>(std::count(comparable.begin(), comparable.end(), '%'));
}

// Whether pattern (in the comparable form, '*' for any run of bytes) matches
// the start of path, or with anchored the whole of it. Each piece between
// two '*' is taken at its first place after the piece before it: a later
// place could only leave less room for the pieces after it.
bool matches(std::string_view path, std::string_view pattern, bool anchored) {
  size_t star = pattern.find('*');
  if (star == std::string_view::npos) return anchored ? path == pattern : path.substr(0, pattern.size()) == pattern;
  if (path.substr(0, star) != pattern.substr(0, star)) return false;
  size_t at = star;
  std::string_view rest = pattern.substr(star + 1);
  for (;;) {
    star = rest.find('*');
    const std::string_view piece = rest.substr(0, star);
    if (star == std::string_view::npos) {
      if (!anchored) return path.find(piece, at) != std::string_view::npos;
      return path.size() >= at + piece.size() && path.substr(path.size() - piece.size()) == piece;
    }
    const size_t found = path.find(piece, at);
    if (found == std::string_view::npos) return false;
    at = found + piece.size();
    rest = rest.substr(star + 1);
  }
}

// A Crawl-delay value: seconds as digits with an optional fraction, in
// milliseconds and at most kMaxCrawlDelayMs; nothing for anything else.
std::optional<int64_t> crawlDelayOf(std::string_view value) {
  constexpr int64_t kMaxSeconds = kMaxCrawlDelayMs / 1000;
  int64_t seconds = 0;
  double fraction = 0, scale = 0.1;
  bool digits = false, point = false;
  for (char c : value) {
    if (c == '.' && !point) {
      point = true;
    } else if (!isDigit(c)) {
      return std::nullopt;
    } else if (point) {
      fraction += (c - '0') * scale;
      scale /= 10;
      digits = true;
    } else {
      seconds = std::min(seconds * 10 + (c - '0'), kMaxSeconds + 1);
      digits = true;
    }
  }
  if (!digits) return std::nullopt;
  return std::min<int64_t>(seconds * 1000 + std::llround(fraction * 1000), kMaxCrawlDelayMs);
}

// The text up to kMaxRobotsTxtBytes, without a line that the limit cuts in
// two: a rule cut short could forbid far more than it says.
std::string_view withinLimit(std::string_view text) {
  if (text.size() <= kMaxRobotsTxtBytes) return text;
  text = text.substr(0, kMaxRobotsTxtBytes);
  const size_t lastEnd = text.find_last_of("\r\n");
  return lastEnd == std::string_view::npos ? std::string_view() : text.substr(0, lastEnd + 1);
}

}  // namespace

bool RobotsRules::allowed(std::string_view pathAndQuery) const {
  if (pathAndQuery.empty()) pathAndQuery = "/";
  std::string path;
  appendComparable(pathAndQuery, Star::kLiteral, &path);
  // "/robots.txt", with or without a query.
  constexpr std::string_view kRobotsTxt = "%2Frobots.txt";
  if (path.substr(0, kRobotsTxt.size()) == kRobotsTxt &&
      (path.size() == kRobotsTxt.size() || path.substr(kRobotsTxt.size(), 3) == "%3F"))
    return true;
  const Rule* best = nullptr;
  for (const Rule& rule : rules_) {
    if (best && (rule.priority < best->priority || (rule.priority == best->priority && !rule.allow))) continue;
    if (matches(path, rule.pattern, rule.anchored)) best = &rule;
  }
  return !best || best->allow;
}

RobotsRules parseRobotsTxt(std::string_view text, std::string_view productToken) {
  text = withinLimit(text);
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());

  // A group is a run of User-agent lines and the rules after them, up to the
  // next User-agent line that follows a rule. Rules before the first
  // User-agent line belong to no group.
  bool inGroup = false, inRules = false;
  bool groupNamesToken = false, groupIsGlobal = false;
  bool tokenNamed = false;
  RobotsRules forToken, forAll;

  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);

    line = line.substr(0, line.find('#'));
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));

    if (equalsIgnoringCase(key, "user-agent")) {
      if (!inGroup || inRules) {
        inGroup = true;
        inRules = false;
        groupNamesToken = groupIsGlobal = false;
      }
      const std::string_view token = productTokenOf(value);
      if (token.empty() && value.substr(0, 1) == "*") {
        groupIsGlobal = true;
      } else if (!token.empty() && equalsIgnoringCase(token, productToken)) {
        groupNamesToken = tokenNamed = true;
      }
      continue;
    }
    const bool allow = equalsIgnoringCase(key, "allow");
    const bool isDelay = equalsIgnoringCase(key, "crawl-delay");
    if (!allow && !isDelay && !equalsIgnoringCase(key, "disallow")) continue;  // Sitemap and the like
    if (!inGroup) continue;
    inRules = true;
    if (!groupNamesToken && !groupIsGlobal) continue;

    for (RobotsRules* rules : {groupNamesToken ? &forToken : nullptr, groupIsGlobal ? &forAll : nullptr}) {
      if (!rules) continue;
      if (isDelay) {
        if (std::optional<int64_t> delay = crawlDelayOf(value))
          rules->crawlDelayMs_ = std::max(rules->crawlDelayMs_.value_or(0), *delay);
        continue;
      }
      // An empty pattern is no rule.
      if (value.empty()) continue;
      std::string_view pattern = value;
      const bool anchored = pattern.back() == '$';
      if (anchored) pattern.remove_suffix(1);
      RobotsRules::Rule rule{"", anchored, allow, 0};
      // A path always starts with '/', so a pattern that leaves it out
      // ("Disallow: private") would match nothing; it is read as meant.
      if (pattern.empty() || (pattern.front() != '/' && pattern.front() != '*'))
        appendComparable("/", Star::kLiteral, &rule.pattern);
      appendComparable(pattern, Star::kWildcard, &rule.pattern);
      rule.priority = octetsOf(rule.pattern) + (anchored ? 1 : 0);
      rules->rules_.push_back(std::move(rule));
    }
  }
  return tokenNamed ? forToken : forAll;
}

std::string_view productTokenOf(std::string_view userAgent) {
  size_t end = 0;
  while (end < userAgent.size() && isTokenChar(userAgent[end])) ++end;
  return userAgent.substr(0, end);
}

std::string robotsTxtUrl(std::string_view origin) {
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  return std::string(origin) + "/robots.txt";
}

Status RobotsGate::fromAnswer(const RobotsAnswer& answer, std::string_view productToken, RobotsGate* gate) {
  if (answer.interrupted) return Status::Cancelled("the request for robots.txt was interrupted");
  const int status = answer.status;
  if (status >= 200 && status <= 299) {
    *gate = RobotsGate(parseRobotsTxt(answer.body, productToken));
    return Status::Ok();
  }
  // 429 asks the crawler to slow down, which is no leave to go on.
  if ((status >= 300 && status <= 399) || (status >= 400 && status <= 499 && status != 429)) {
    *gate = RobotsGate();
    return Status::Ok();
  }
  std::string why = "status " + std::to_string(status);
  if (status <= 0 && !answer.error.empty()) why += ", " + std::string(answer.error);
  return Status::IOError("robots.txt could not be read (" + why + "), so no page of the site may be fetched");
}

bool RobotsGate::allowed(std::string_view url) const {
  if (url.substr(0, 1) != "/") {
    const size_t scheme = url.find("://");
    const size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
    const size_t path = url.find_first_of("/?#", authority);
    url = path == std::string_view::npos ? std::string_view() : url.substr(path);
  }
  url = url.substr(0, url.find('#'));
  if (url.substr(0, 1) == "/") return rules_.allowed(url);
  return rules_.allowed("/" + std::string(url));
}
