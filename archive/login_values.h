#ifndef QUORVALE_ARCHIVE_LOGIN_VALUES_H_
#define QUORVALE_ARCHIVE_LOGIN_VALUES_H_

#include <string>
#include <string_view>
#include <vector>

// What an archive shows in place of a login value.
inline constexpr char kLoginMark[] = "REDACTED";

// request (a request head, and its body if any, as sent) with the value of
// every cookie whose name is one of loginCookies (in any case) replaced by
// kLoginMark, in each Cookie header line of the head. Nothing else changes:
// the body, other headers and other cookies stay byte for byte.
std::string maskLoginCookies(std::string_view request, const std::vector<std::string>& loginCookies);

// A command line as one line of text, the arguments separated by spaces and
// each written as a POSIX shell reads it back ('quoted' when it holds more
// than letters, digits and @%+=:,./_-, $'...' with escapes when it holds a
// control character), with the argument after each -email and -password
// shown as kLoginMark.
std::string commandLineForArchive(const std::vector<std::string>& arguments);

#endif  // QUORVALE_ARCHIVE_LOGIN_VALUES_H_
