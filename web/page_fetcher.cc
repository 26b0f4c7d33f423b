#include "web/page_fetcher.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "web/cookie_jar.h"
#include "web/header_line.h"
#include "web/interrupt.h"
#include "web/set_cookie.h"
#include "web/site_root.h"
#include "web/url.h"

bool libraryNeedsInit = true;
int lastStatus = 0;
std::string lastRedirect;

namespace {

constexpr char kUserAgent[] = "mirelt/Nov 14 2003";

// Lives until the process ends, like the library set-up itself.
CURLSH* sharedState = nullptr;

[[noreturn]] void outOfMemory(const char* what) {
  std::fprintf(stderr, "quorvale: out of memory setting up %s\n", what);
  std::abort();
}

}  // namespace

void initWebLibrary() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) outOfMemory("libcurl");
  sharedState = curl_share_init();
  if (!sharedState) outOfMemory("the connection cache");
  curl_share_setopt(sharedState, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(sharedState, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(sharedState, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  libraryNeedsInit = false;
}

int printLibraryText(std::FILE* console, const char* format, ...) {
  char buffer[20000];
  va_list arguments;
  va_start(arguments, format);
  int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  if (length < 0) return 0;
  size_t printed = std::min(static_cast<size_t>(length), sizeof buffer - 1);
  std::fwrite(buffer, 1, printed, console);
  std::fputc('\n', console);
  return static_cast<int>(printed);
}

PageFetcher::PageFetcher(std::FILE* console) : console_(console) {
  if (libraryNeedsInit) initWebLibrary();
  baseUrl = siteRoot() + "/";
  request_ = curl_easy_init();
  if (!request_) outOfMemory("a request");
  curl_easy_setopt(request_, CURLOPT_SHARE, sharedState);
  curl_easy_setopt(request_, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(request_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(request_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(request_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(request_, CURLOPT_ERRORBUFFER, errorText_);
  curl_easy_setopt(request_, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(request_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(request_, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(request_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(request_, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(request_, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(request_, CURLOPT_NOPROGRESS, 0L);
}

PageFetcher::~PageFetcher() { curl_easy_cleanup(request_); }

void PageFetcher::fetch(const std::string& url, std::string* page) {
  page->clear();
  error_.clear();
  status_ = 0;
  std::optional<std::string> absolute = resolveUrl(baseUrl, url);
  if (!absolute) {
    error_ = "not a valid URL";
    return;
  }
  url_ = *absolute;
  load(page);
}

void PageFetcher::load(std::string* page) {
  for (int redirects = 0;; ++redirects) {
    std::fprintf(console_, "  Opening: '%s' ... ", url_.c_str());
    CURLcode code = perform();
    if (code == CURLE_OPERATION_TIMEDOUT) {
      onRequestFinished(kStatusTimeout);
      std::fprintf(console_, "  Timeout: more than %ld seconds\n", timeoutSeconds());
      error_ = "time-out after " + std::to_string(timeoutSeconds()) + " seconds";
      return;
    }
    if (code == CURLE_WRITE_ERROR && pageTooLarge_) {
      printLibraryText(console_, "  Page larger than %zu bytes: not taken", maxPageBytes_);
      onRequestFinished(-code);
      error_ = "page larger than " + std::to_string(maxPageBytes_) + " bytes";
      return;
    }
    if (code != CURLE_OK) {
      printLibraryText(console_, "%s", errorText_[0] != '\0' ? errorText_ : curl_easy_strerror(code));
      onRequestFinished(-code);
      error_ = code == CURLE_ABORTED_BY_CALLBACK ? "interrupted" : curl_easy_strerror(code);
      return;
    }
    long responseCode = 0;
    curl_easy_getinfo(request_, CURLINFO_RESPONSE_CODE, &responseCode);
    onRequestFinished(static_cast<int>(responseCode));
    if (status_ != 302) {
      page->swap(body_);
      return;
    }
    if (location_.empty()) {
      page->swap(body_);
      error_ = "redirect without a target";
      return;
    }
    if (lastRedirect.empty()) {
      printLibraryText(console_, "  Redirect target '%s' is not a valid URL", location_.c_str());
      error_ = "redirect to an invalid URL";
      return;
    }
    if (!isWebUrl(lastRedirect)) {
      printLibraryText(console_, "  Redirect to '%s' refused: only http and https are fetched",
                       lastRedirect.c_str());
      error_ = "redirect to a scheme other than http or https";
      return;
    }
    if (redirects == kMaxRedirects) {
      printLibraryText(console_, "  Too many redirects: gave up after %d", kMaxRedirects);
      error_ = "too many redirects";
      return;
    }
    std::fputs("  (Redirected)", console_);
    url_ = lastRedirect;
  }
}

CURLcode PageFetcher::perform() {
  body_.clear();
  location_.clear();
  pageTooLarge_ = false;
  errorText_[0] = '\0';
  fromSiteOrigin_ = isSiteOrigin(url_);
  std::string cookies = fromSiteOrigin_ ? processCookieJar().cookieHeader() : "";
  curl_easy_setopt(request_, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(request_, CURLOPT_COOKIE, cookies.empty() ? nullptr : cookies.c_str());
  curl_easy_setopt(request_, CURLOPT_TIMEOUT_MS, timeoutMs_);
  return curl_easy_perform(request_);
}

void PageFetcher::onRequestFinished(int status) {
  std::fprintf(console_, "status %d\n", status);
  lastStatus = status;
  lastRedirect = location_.empty() ? "" : resolveUrl(url_, location_).value_or("");
  status_ = status;
}

size_t PageFetcher::onBody(char* data, size_t size, size_t count, void* fetcher) {
  auto* self = static_cast<PageFetcher*>(fetcher);
  size_t bytes = size * count;
  if (bytes > self->maxPageBytes_ - self->body_.size()) {
    self->pageTooLarge_ = true;
    return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
  }
  self->body_.append(data, bytes);
  return bytes;
}

size_t PageFetcher::onHeader(char* data, size_t size, size_t count, void* fetcher) {
  auto* self = static_cast<PageFetcher*>(fetcher);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // The status line of a new answer, after an interim 1xx one.
    self->location_.clear();
  } else if (std::optional<std::string_view> location = headerValue(line, "Location")) {
    self->location_ = *location;
  } else if (self->fromSiteOrigin_) {
    if (std::optional<ReceivedCookie> cookie = parseSetCookieLine(line)) {
      processCookieJar().onCookieSet(cookie->name, cookie->value);
    }
  }
  return line.size();
}

int PageFetcher::onProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return interruptRequested() ? 1 : 0;
}
