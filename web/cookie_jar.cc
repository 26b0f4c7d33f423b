#include "web/cookie_jar.h"

void CookieJar::setCookieValue(std::string_view name, std::string_view value) {
  for (auto& pair : pairs_) {
    if (pair.first == name) {
      pair.second = value;
      return;
    }
  }
  pairs_.emplace_back(name, value);
}

int CookieJar::onCookieSet(std::string_view name, std::string_view value) {
  if (value != "Expires") setCookieValue(name, value);
  return 1;
}

std::vector<std::pair<std::string, std::string>> CookieJar::onCookieFind() const { return pairs_; }

std::string CookieJar::cookieHeader() const {
  std::string header;
  for (const auto& [name, value] : pairs_) {
    if (!header.empty()) header += "; ";
    header += name;
    header += '=';
    header += value;
  }
  return header;
}

CookieJar& processCookieJar() {
  static CookieJar jar;
  return jar;
}
