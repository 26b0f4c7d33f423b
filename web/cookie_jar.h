#ifndef QUORVALE_WEB_COOKIE_JAR_H_
#define QUORVALE_WEB_COOKIE_JAR_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The cookies sent to the site: name/value pairs in the order each name was
// first stored. Replacing a value keeps its place; nothing is ever removed.
class CookieJar {
 public:
  void setCookieValue(std::string_view name, std::string_view value);

  // Stores a cookie that the site set, unless its value is exactly
  // "Expires". Always returns 1.
  int onCookieSet(std::string_view name, std::string_view value);

  // Every pair in jar order, as offered with a request.
  std::vector<std::pair<std::string, std::string>> onCookieFind() const;

  // The pairs as one Cookie request header value ("a=1; b=2"), or "" when
  // the jar is empty.
  std::string cookieHeader() const;

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// The one jar of the process.
CookieJar& processCookieJar();

#endif  // QUORVALE_WEB_COOKIE_JAR_H_
