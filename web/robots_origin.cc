/*
 * Takes a URL apart with libcurl's URL API and joins scheme, host and port again in one spelling;
 * a URL that does not parse gives nothing.
 */
#include "web/robots_origin.h"

#include <cctype>

#include "web/url.h"

std::optional<std::string> robotsOriginOf(const std::string& url) {
  UrlHandle parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  std::optional<std::string> scheme = urlPart(parsed.get(), CURLUPART_SCHEME);
  std::optional<std::string> host = urlPart(parsed.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  std::string origin = *scheme + "://" + *host;
  // tolower is undefined for a negative char, hence the cast to unsigned char.
  for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (std::optional<std::string> port = urlPart(parsed.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) {
    origin += ":" + *port;
  }
  return origin;
}
