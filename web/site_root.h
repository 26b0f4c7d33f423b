#ifndef QUORVALE_WEB_SITE_ROOT_H_
#define QUORVALE_WEB_SITE_ROOT_H_

#include <string>
#include <string_view>

#include "util/status.h"
#include "web/url.h"

// The site's root URL that the page paths are appended to, and its origin:
// the only one that the jar's cookies are sent to and taken from.
class SiteRoot {
 public:
  // No root: nothing belongs to the site until set() gives one. There is
  // no built-in site, so that a login never goes to a host nobody named.
  SiteRoot() = default;

  // Replaces the root: an http or https URL, optionally with a path prefix;
  // a trailing slash is dropped. Anything else (another scheme, no host, a
  // user or password, a query or fragment) is refused and leaves the root as
  // it was.
  Status set(const std::string& url);

  // The root, without a trailing slash.
  const std::string& siteRoot() const { return root_; }

  // The scheme, host and port of the root, such as "http://127.0.0.1:8080".
  const std::string& siteOrigin() const { return originText_; }

  // True when url belongs to the root's origin: same scheme, host (up to
  // letter case) and port, a port left out counting as the scheme's default.
  bool isSiteOrigin(const std::string& url) const;

  // True when url is the root, a slash and a path (and query) of letters,
  // digits and "-._~/?=&" only, without "." or ".." steps: an address of the
  // site's own in the form a URL parser would give it back, so it needs no
  // parsing to be used or to be known as the site's.
  bool isPlainPage(std::string_view url) const;

 private:
  std::string root_;
  std::string originText_;
  Origin origin_;
};

#endif  // QUORVALE_WEB_SITE_ROOT_H_
