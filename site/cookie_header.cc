#include "site/cookie_header.h"

#include "util/ascii_text.h"

std::optional<std::string_view> cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    header.remove_prefix(end == std::string_view::npos ? header.size() : end + 1);

    size_t equals = pair.find('=');
    if (equals == std::string_view::npos || trimBlanks(pair.substr(0, equals)) != name) continue;
    std::string_view value = trimBlanks(pair.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
  }
  return std::nullopt;
}
