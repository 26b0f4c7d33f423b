#ifndef QUORVALE_WEB_SITE_ROOT_H_
#define QUORVALE_WEB_SITE_ROOT_H_

#include <string>

#include "util/status.h"

// The site's root URL that the page paths are appended to, without a
// trailing slash. Built in as "http://www.friendster.com".
const std::string& siteRoot();

// Replaces the root for this process: an http or https URL, optionally with
// a path prefix; a trailing slash is dropped. Anything else (another scheme,
// no host, a user or password, a query or fragment) is refused and leaves the
// root as it was.
Status setSiteRoot(const std::string& url);

// The scheme, host and port of the root, such as "http://127.0.0.1:8080":
// the only origin that the jar's cookies are sent to and taken from.
const std::string& siteOrigin();

// True when url belongs to the root's origin: same scheme, host (up to letter
// case) and port, a port left out counting as the scheme's default.
bool isSiteOrigin(const std::string& url);

#endif  // QUORVALE_WEB_SITE_ROOT_H_
