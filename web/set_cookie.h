#ifndef QUORVALE_WEB_SET_COOKIE_H_
#define QUORVALE_WEB_SET_COOKIE_H_

#include <optional>
#include <string>
#include <string_view>

// A cookie that a response sets: the name and value before the first ';' of
// a Set-Cookie header, each trimmed of white space. Attributes are dropped.
struct ReceivedCookie {
  std::string name;
  std::string value;
};

// The cookie of one response header line as libcurl hands it over
// ("Set-Cookie: sid=1; Path=/\r\n"). Nothing when the line is another header
// or its cookie has no '=' or an empty name; an empty value is kept.
std::optional<ReceivedCookie> parseSetCookieLine(std::string_view line);

#endif  // QUORVALE_WEB_SET_COOKIE_H_
