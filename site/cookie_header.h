#ifndef QUORVALE_SITE_COOKIE_HEADER_H_
#define QUORVALE_SITE_COOKIE_HEADER_H_

#include <optional>
#include <string_view>

// The value of the cookie called name in a Cookie request header
// ("a=1; b=2"), or nothing when the header has no such cookie. Pairs are
// separated by ';'; white space around names and values is ignored, and so
// are the double quotes of a quoted value and pairs without '='. Names are
// matched case-sensitively; the first pair with the name counts. The view
// points into header.
std::optional<std::string_view> cookieValue(std::string_view header, std::string_view name);

#endif  // QUORVALE_SITE_COOKIE_HEADER_H_
