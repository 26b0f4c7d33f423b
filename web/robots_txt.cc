#include "web/robots_txt.h"

#include <algorithm>
#include <cmath>

#include "util/ascii_text.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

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

// Appends the octets that text spells: each percent-escape ('%' and two hex
// digits, in either case) as the one octet it stands for, every other byte
// as itself, a '%' that starts no escape included. Every spelling of an
// address gives the same octets, and no escape can be taken apart.
void appendOctets(std::string_view text, std::string* out) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out->push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out->push_back(text[i]);
    }
  }
}

// Whether the pattern whose octets between its '*'s are pieces matches the
// start of path, or with anchored the whole of it. Each piece after the
// first is taken at its first place after the piece before it: a later
// place could only leave less room for the pieces after it.
bool matches(std::string_view path, const std::vector<std::string>& pieces, bool anchored) {
  const std::string& first = pieces.front();
  if (pieces.size() == 1) return anchored ? path == first : path.substr(0, first.size()) == first;
  if (path.substr(0, first.size()) != first) return false;
  size_t at = first.size();
  for (size_t i = 1; i + 1 < pieces.size(); ++i) {
    const size_t found = path.find(pieces[i], at);
    if (found == std::string_view::npos) return false;
    at = found + pieces[i].size();
  }
  const std::string& last = pieces.back();
  if (!anchored) return path.find(last, at) != std::string_view::npos;
  return path.size() >= at + last.size() && path.substr(path.size() - last.size()) == last;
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

std::optional<std::string_view> RobotsRules::disallowedBy(std::string_view pathAndQuery) const {
  if (pathAndQuery.empty()) pathAndQuery = "/";
  std::string path;
  appendOctets(pathAndQuery, &path);
  // "/robots.txt", with or without a query.
  constexpr std::string_view kRobotsTxt = "/robots.txt";
  if (path.starts_with(kRobotsTxt) && (path.size() == kRobotsTxt.size() || path[kRobotsTxt.size()] == '?'))
    return std::nullopt;
  const Rule* best = nullptr;
  for (const Rule& rule : rules_) {
    if (best && (rule.priority < best->priority || (rule.priority == best->priority && !rule.allow))) continue;
    if (matches(path, rule.pieces, rule.anchored)) best = &rule;
  }
  if (!best || best->allow) return std::nullopt;
  return best->text;
}

void RobotsRules::merge(const RobotsRules& other) {
  rules_.insert(rules_.end(), other.rules_.begin(), other.rules_.end());
  if (other.crawlDelayMs_) crawlDelayMs_ = std::max(crawlDelayMs_.value_or(0), *other.crawlDelayMs_);
}

RobotsRules parseRobotsTxt(std::string_view text, std::string_view productToken) {
  text = withinLimit(text);
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());

  // The group being read: whom its User-agent lines name, and its rules.
  // An Allow or Disallow line ends the run of User-agent lines; the next
  // User-agent line then starts another group. Rules before the first
  // User-agent line belong to no group.
  bool inGroup = false, groupHasRules = false;
  bool groupNamesToken = false, groupIsGlobal = false;
  RobotsRules group;
  bool tokenNamed = false;
  RobotsRules forToken, forAll;
  auto endGroup = [&] {
    if (groupNamesToken) forToken.merge(group);
    if (groupIsGlobal) forAll.merge(group);
    group = RobotsRules();
    groupNamesToken = groupIsGlobal = false;
  };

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
      if (!inGroup || groupHasRules) {
        endGroup();
        inGroup = true;
        groupHasRules = false;
      }
      const std::string_view token = productTokenOf(value);
      if (token.empty() && value.substr(0, 1) == "*") {
        groupIsGlobal = true;
      } else if (!token.empty() && equalsIgnoringCase(token, productToken)) {
        groupNamesToken = tokenNamed = true;
      }
      continue;
    }
    if (!inGroup) continue;
    if (equalsIgnoringCase(key, "crawl-delay")) {
      if (std::optional<int64_t> delay = crawlDelayOf(value))
        group.crawlDelayMs_ = std::max(group.crawlDelayMs_.value_or(0), *delay);
      continue;
    }
    const bool allow = equalsIgnoringCase(key, "allow");
    if (!allow && !equalsIgnoringCase(key, "disallow")) continue;  // Sitemap and the like
    groupHasRules = true;
    // An empty pattern is no rule.
    if (value.empty()) continue;
    std::string_view pattern = value;
    const bool anchored = pattern.back() == '$';
    if (anchored) pattern.remove_suffix(1);
    RobotsRules::Rule rule{
        {}, anchored, allow, anchored ? 1u : 0u, std::string(allow ? "Allow: " : "Disallow: ") + std::string(value)};
    // A path always starts with '/', so a pattern that leaves it out
    // ("Disallow: private") would match nothing; it is read as meant.
    std::string piece = pattern.empty() || (pattern.front() != '/' && pattern.front() != '*') ? "/" : "";
    for (size_t star; (star = pattern.find('*')) != std::string_view::npos; pattern.remove_prefix(star + 1)) {
      appendOctets(pattern.substr(0, star), &piece);
      rule.priority += piece.size() + 1;
      rule.pieces.push_back(std::exchange(piece, {}));
    }
    appendOctets(pattern, &piece);
    rule.priority += piece.size();
    rule.pieces.push_back(std::move(piece));
    group.rules_.push_back(std::move(rule));
  }
  endGroup();
  return tokenNamed ? forToken : forAll;
}

std::string robotsTxtUrl(std::string_view origin) {
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  return std::string(origin) + "/robots.txt";
}

Status RobotsGate::fromAnswer(const RobotsAnswer& answer, std::string_view productToken, RobotsGate* gate,
                              std::string_view whose) {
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
  return Status::IOError("robots.txt could not be read (" + why + "), so no page of " + std::string(whose) +
                         " may be fetched");
}

std::optional<std::string_view> RobotsGate::disallowedBy(std::string_view url) const {
  if (url.substr(0, 1) != "/") {
    const size_t scheme = url.find("://");
    const size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
    const size_t path = url.find_first_of("/?#", authority);
    url = path == std::string_view::npos ? std::string_view() : url.substr(path);
  }
  url = url.substr(0, url.find('#'));
  if (url.substr(0, 1) == "/") return rules_.disallowedBy(url);
  return rules_.disallowedBy("/" + std::string(url));
}
