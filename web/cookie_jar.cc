#include "web/cookie_jar.h"

namespace {

constexpr std::string_view kHeaderName = "Cookie: ";
constexpr std::string_view kPairSeparator = "; ";

}  // namespace

CookieJar::Pair* CookieJar::find(std::string_view name) {
  for (Pair& pair : pairs_) {
    if (pair.name == name) return &pair;
  }
  return nullptr;
}

size_t CookieJar::headerLineBytes() const {
  if (pairs_.empty()) return 0;
  size_t bytes = kHeaderName.size() + kPairSeparator.size() * (pairs_.size() - 1);
  for (const Pair& pair : pairs_) bytes += pair.name.size() + 1 + pair.value.size();
  return bytes;
}

void CookieJar::setCookieValue(std::string_view name, std::string_view value) {
  if (Pair* pair = find(name)) {
    pair->value = value;
    return;
  }
  pairs_.push_back({std::string(name), std::string(value)});
}

int CookieJar::onCookieSet(std::string_view name, std::string_view value) {
  if (value == "Expires") return 1;
  const size_t before = headerLineBytes();
  if (Pair* pair = find(name)) {
    // Only a longer value can break the header bound.
    const size_t grows = value.size() > pair->value.size() ? value.size() - pair->value.size() : 0;
    if (before + grows <= kMaxCookieHeaderBytes) {
      pair->value = value;
    }
    return 1;
  }
  const size_t added = (pairs_.empty() ? kHeaderName.size() : kPairSeparator.size()) + name.size() + 1 + value.size();
  if (siteCookies_ < kMaxSiteCookies && before + added <= kMaxCookieHeaderBytes) {
    pairs_.push_back({std::string(name), std::string(value)});
    ++siteCookies_;
  }
  return 1;
}

std::vector<std::pair<std::string, std::string>> CookieJar::onCookieFind() const {
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(pairs_.size());
  for (const Pair& pair : pairs_) pairs.emplace_back(pair.name, pair.value);
  return pairs;
}

std::string CookieJar::cookieHeader() const {
  std::string header;
  writeCookieHeader(&header);
  return header;
}

void CookieJar::writeCookieHeader(std::string* header) const {
  header->clear();
  for (const Pair& pair : pairs_) {
    if (!header->empty()) *header += kPairSeparator;
    *header += pair.name;
    *header += '=';
    *header += pair.value;
  }
}
