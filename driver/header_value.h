#ifndef QUORVALE_DRIVER_HEADER_VALUE_H_
#define QUORVALE_DRIVER_HEADER_VALUE_H_

#include <string_view>

// Values that the user gives and every request carries in its headers as
// they are: the login cookies and the User-Agent. A character that would end
// the header line, or the cookie, makes the request say something else.

// The kind of the first control character in text (below space, or DEL),
// such as "a line feed", for a message that must not show the text itself;
// null when text holds none.
const char* controlCharacterIn(std::string_view text);

// The same for a cookie's value, in which a ';' would also begin another
// cookie.
const char* cookieBreakerIn(std::string_view text);

#endif  // QUORVALE_DRIVER_HEADER_VALUE_H_
