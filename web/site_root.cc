#include "web/site_root.h"

#include <cctype>
#include <optional>

bool SiteRoot::isSiteOrigin(const std::string& url) const {
  std::optional<Origin> origin = originOf(url);
  return origin && sameOrigin(*origin, origin_);
}

bool SiteRoot::isPlainPage(std::string_view url) const {
  if (root_.empty() || url.size() <= root_.size() || !url.starts_with(root_) || url[root_.size()] != '/') return false;
  const std::string_view rest = url.substr(root_.size());
  for (char c : rest) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/' || c == '?' || c == '=' || c == '&';
    if (!plain) return false;
  }
  // Dot steps and empty steps are what a parser would rewrite; a query may
  // hold anything plain.
  const std::string_view path = rest.substr(0, rest.find('?'));
  return path.find("/.") == std::string_view::npos && path.find("//") == std::string_view::npos;
}

Status SiteRoot::set(const std::string& url) {
  UrlHandle parsed(curl_url());
  if (!parsed) return Status::InvalidArgument("out of memory parsing the site URL");
  CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  if (code != CURLUE_OK) {
    return Status::InvalidArgument("'" + url + "' is not a site URL: " + curl_url_strerror(code));
  }
  std::string scheme = urlPart(parsed.get(), CURLUPART_SCHEME).value_or("");
  if (scheme != "http" && scheme != "https") {
    return Status::InvalidArgument("'" + url + "' is not an http or https URL");
  }
  // Not echoed: the text may hold a password.
  if (urlPart(parsed.get(), CURLUPART_USER) || urlPart(parsed.get(), CURLUPART_PASSWORD) ||
      urlPart(parsed.get(), CURLUPART_OPTIONS)) {
    return Status::InvalidArgument("the site URL must not name a user or password");
  }
  if (urlPart(parsed.get(), CURLUPART_QUERY) || urlPart(parsed.get(), CURLUPART_FRAGMENT)) {
    return Status::InvalidArgument("'" + url + "' has a query or fragment; the site URL takes neither");
  }
  // The text must name its host right after "scheme://": libcurl also
  // reads looser forms, such as "http:/x" and "http:///x", and would find a
  // host elsewhere in them.
  const size_t hostFrom = scheme.size() + 3;
  std::string prefix = url.substr(0, hostFrom);
  for (char& c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string normalized = urlPart(parsed.get(), CURLUPART_URL).value_or("");
  std::optional<Origin> origin = originOf(normalized);
  if (!origin || prefix != scheme + "://" || hostFrom >= url.size() || url[hostFrom] == '/') {
    return Status::InvalidArgument("'" + url + "' has no host");
  }
  // libcurl takes percent signs in a host name and decodes them; no site's
  // name holds one. Looked for in the text as given, before any decoding.
  if (url.substr(hostFrom, url.find_first_of("/?#", hostFrom) - hostFrom).find('%') != std::string::npos) {
    return Status::InvalidArgument("'" + url + "' has an invalid host name");
  }

  std::string root = normalized;
  while (root.back() == '/') root.pop_back();
  // The root as libcurl writes it, up to its path: the host stays encoded as
  // it stands in the root.
  const size_t hostAt = normalized.find("://") + 3;
  std::string originText = normalized.substr(0, normalized.find('/', hostAt));
  root_ = root;
  originText_ = originText;
  origin_ = *origin;
  return Status::Ok();
}
