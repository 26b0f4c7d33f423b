/*
 * Splits and resolves URLs with libcurl's own URL parser, so they are read here as libcurl reads
 * them. A URL that does not parse gives nullopt, or false from isWebUrl, which rests on originOf
 * as originOf rests on urlPart.
 */
#include "web/url.h"

#include <strings.h>

std::optional<std::string> urlPart(CURLU* url, CURLUPart part, unsigned int flags) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return std::nullopt;
  // libcurl allocated text, so it is copied and then released with curl_free.
  std::string value(text);
  curl_free(text);
  return value;
}

std::optional<std::string> resolveUrl(const std::string& base, const std::string& reference) {
  UrlHandle url(curl_url());
  if (!url) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // With a URL already set, a relative reference is resolved against it.
  if (curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return urlPart(url.get(), CURLUPART_URL);
}

std::optional<Origin> originOf(const std::string& url) {
  UrlHandle parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  std::optional<std::string> scheme = urlPart(parsed.get(), CURLUPART_SCHEME);
  std::optional<std::string> host = urlPart(parsed.get(), CURLUPART_HOST);
  // The flag fills in the scheme's usual port when the URL names none, so an https URL without a
  // port gets 443 and matches one that spells out 443.
  std::optional<std::string> port = urlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || host->empty() || !port) return std::nullopt;
  return Origin{*scheme, *host, *port};
}

bool sameOrigin(const Origin& a, const Origin& b) {
  return a.scheme == b.scheme && a.port == b.port && strcasecmp(a.host.c_str(), b.host.c_str()) == 0;
}

bool isWebUrl(const std::string& url) {
  std::optional<Origin> origin = originOf(url);
  return origin && (origin->scheme == "http" || origin->scheme == "https");
}
