#ifndef QUORVALE_WEB_HEADER_LINE_H_
#define QUORVALE_WEB_HEADER_LINE_H_

#include <optional>
#include <string_view>

// The text without leading and trailing white space (space, tab, CR, LF,
// vertical tab, form feed).
std::string_view trimWhiteSpace(std::string_view text);

// The trimmed value of a response header line ("Location: /a\r\n") when the
// header is called name (letter case ignored); nothing for another header.
// The result points into line.
std::optional<std::string_view> headerValue(std::string_view line, std::string_view name);

#endif  // QUORVALE_WEB_HEADER_LINE_H_
