#ifndef QUORVALE_WEB_COOKIE_JAR_H_
#define QUORVALE_WEB_COOKIE_JAR_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Bounds on what the site can put into the jar, so that a site that sets a
// new cookie on every page can neither grow the crawl's memory nor make its
// requests fail for a header too large.
constexpr size_t kMaxSiteCookies = 50;
// The whole "Cookie: ..." header line, without its line end: the default
// limit of a request header line in the common web servers.
constexpr size_t kMaxCookieHeaderBytes = 8190;

// The cookies sent to the site: name/value pairs in the order each name was
// first stored. Replacing a value keeps its place; nothing is ever removed.
class CookieJar {
 public:
  // Stores a login cookie (from the command line or the environment):
  // always kept, whatever the bounds.
  void setCookieValue(std::string_view name, std::string_view value);

  // Stores a cookie that the site set, unless its value is exactly
  // "Expires", or it would make the site's cookies more than
  // kMaxSiteCookies or the Cookie header longer than kMaxCookieHeaderBytes.
  // A site cookie under a login cookie's name replaces the login value in
  // place, within the header bound. Always returns 1.
  int onCookieSet(std::string_view name, std::string_view value);

  // Every pair in jar order, as offered with a request.
  std::vector<std::pair<std::string, std::string>> onCookieFind() const;

  // The pairs as one Cookie request header value ("a=1; b=2"), or "" when
  // the jar is empty.
  std::string cookieHeader() const;
  // The same, written over *header, whose store is reused.
  void writeCookieHeader(std::string* header) const;

 private:
  // One stored cookie.
  struct Pair {
    std::string name;
    std::string value;
  };

  Pair* find(std::string_view name);
  // Length of the header line "Cookie: " + cookieHeader(); 0 when empty.
  size_t headerLineBytes() const;

  std::vector<Pair> pairs_;
  size_t siteCookies_ = 0;  // of pairs_, those whose name the site stored first
};

#endif  // QUORVALE_WEB_COOKIE_JAR_H_
