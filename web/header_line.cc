/*
 * Matches a raw header line against one name and cuts out its value without copying.
 */
#include "web/header_line.h"

#include <strings.h>

std::string_view trimWhiteSpace(std::string_view text) {
  constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
  size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(kWhiteSpace);
  return text.substr(first, last - first + 1);
}

std::optional<std::string_view> headerValue(std::string_view line, std::string_view name) {
  // Checking the size first keeps line[name.size()] in range; "Locations: /x" fails for "Location"
  // because index 8 holds 's', not the colon.
  if (line.size() <= name.size() || line[name.size()] != ':' ||
      strncasecmp(line.data(), name.data(), name.size()) != 0) {
    return std::nullopt;
  }
  return trimWhiteSpace(line.substr(name.size() + 1));
}
