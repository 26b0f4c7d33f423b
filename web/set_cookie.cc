#include "web/set_cookie.h"

#include "web/header_line.h"

std::optional<ReceivedCookie> parseSetCookieLine(std::string_view line) {
  std::optional<std::string_view> header = headerValue(line, "Set-Cookie");
  if (!header) return std::nullopt;
  std::string_view cookie = header->substr(0, header->find(';'));
  size_t equals = cookie.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view name = trimWhiteSpace(cookie.substr(0, equals));
  if (name.empty()) return std::nullopt;
  return ReceivedCookie{std::string(name), std::string(trimWhiteSpace(cookie.substr(equals + 1)))};
}
