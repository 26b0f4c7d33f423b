#ifndef QUORVALE_WEB_URL_H_
#define QUORVALE_WEB_URL_H_

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

// URL handling on top of libcurl's URL parser.

// A parsed URL that frees itself.
struct UrlHandleDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

// One part of a parsed URL, or nothing when the URL lacks it.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part, unsigned int flags = 0);

// The address that reference names when read on the page at base: reference
// itself when it is absolute, else resolved against base. Nothing when either
// cannot be parsed (or names a scheme libcurl does not know).
std::optional<std::string> resolveUrl(const std::string& base, const std::string& reference);

// Where a URL's cookies belong: its scheme, host and port, with the scheme's
// default port filled in when the URL names none.
struct Origin {
  std::string scheme;  // lower case, as libcurl reports it
  std::string host;
  std::string port;
};

// The origin of an absolute URL, or nothing when it has no host.
std::optional<Origin> originOf(const std::string& url);

// Same scheme, same port and the same host up to letter case.
bool sameOrigin(const Origin& a, const Origin& b);

// True for an absolute http or https URL with a host: the only kind fetched.
bool isWebUrl(const std::string& url);

#endif  // QUORVALE_WEB_URL_H_
