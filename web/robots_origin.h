#ifndef QUORVALE_WEB_ROBOTS_ORIGIN_H_
#define QUORVALE_WEB_ROBOTS_ORIGIN_H_

#include <optional>
#include <string>

// The origin whose robots.txt governs an absolute URL (RFC 9309, §2.3): its
// scheme and authority in one spelling for every way of writing them, such
// as "http://127.0.0.1:8080" or "https://example.org": the scheme and host in
// lower case, and the port only when it is not the scheme's default. Nothing
// when url is not an absolute URL with a host.
std::optional<std::string> robotsOriginOf(const std::string& url);

#endif  // QUORVALE_WEB_ROBOTS_ORIGIN_H_
