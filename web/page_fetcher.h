#ifndef QUORVALE_WEB_PAGE_FETCHER_H_
#define QUORVALE_WEB_PAGE_FETCHER_H_

#include <curl/curl.h>

#include <cstddef>
#include <cstdio>
#include <string>

// Statuses that are not HTTP statuses.
constexpr int kStatusTimeout = -905;  // the request ran past the time-out
// A transport error other than the time-out has the status -(libcurl's
// CURLcode), for example -7 for a refused connection. A page cut off for
// being too large has -23 (CURLE_WRITE_ERROR), an interrupted one -42
// (CURLE_ABORTED_BY_CALLBACK).

// Limits of one fetch.
constexpr size_t kDefaultMaxPageBytes = size_t{64} << 20;
constexpr int kMaxRedirects = 20;  // 302 answers followed at most

// Process-wide state of the web library.
extern bool libraryNeedsInit;        // true until initWebLibrary has run
extern int lastStatus;               // status of the request that finished last
extern std::string lastRedirect;     // its Location target, absolute; "" if none

// Sets up libcurl once per process, with a share object that keeps
// connections, DNS answers and TLS sessions for every later fetch. The share
// takes no locks: only one fetch may run at a time in the process.
void initWebLibrary();

// Prints a library text on the console followed by a line feed. A text of
// more than 19999 characters is cut to its first 19999. Returns the number of
// characters printed before the line feed.
int printLibraryText(std::FILE* console, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Fetches one page of the site into a string, following 302 redirects
// itself, sending the process's cookie jar to the site's origin only and
// storing the cookies that origin sets. Made for one fetch, then discarded.
class PageFetcher {
 public:
  // Progress lines go to console, which must stay open for the fetcher's life.
  explicit PageFetcher(std::FILE* console = stdout);
  ~PageFetcher();
  PageFetcher(const PageFetcher&) = delete;
  PageFetcher& operator=(const PageFetcher&) = delete;

  // Time allowed for each request of the fetch; must be positive.
  void setTimeoutMs(long timeoutMs) { timeoutMs_ = timeoutMs; }

  // Largest body accepted; a longer one ends the fetch with an empty page.
  void setMaxPageBytes(size_t maxPageBytes) { maxPageBytes_ = maxPageBytes; }

  // Replaces *page with the text of the page at url (made absolute against
  // the site root), or empties it when no page was obtained (time-out,
  // transport error, page too large, refused redirect).
  void fetch(const std::string& url, std::string* page);

  // The final status of the fetch: the HTTP status of the last answer,
  // kStatusTimeout, or a negative transport status; 0 before a fetch.
  int status() const { return status_; }

  // Why no page was obtained, for diagnostics; also set for a 302 without a
  // target. "" when a page arrived.
  const std::string& error() const { return error_; }

  // The address the fetch ended at: the last redirect target followed, or
  // the URL itself.
  const std::string& finalUrl() const { return url_; }

 private:
  void load(std::string* page);
  // Runs one request for url_, collecting its body and headers.
  CURLcode perform();
  // Prints the status line of a finished request and records its outcome.
  void onRequestFinished(int status);
  long timeoutSeconds() const { return (timeoutMs_ + 999) / 1000; }

  static size_t onBody(char* data, size_t size, size_t count, void* fetcher);
  static size_t onHeader(char* data, size_t size, size_t count, void* fetcher);
  static int onProgress(void* fetcher, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  std::FILE* console_;
  long timeoutMs_ = 90000;
  size_t maxPageBytes_ = kDefaultMaxPageBytes;
  CURL* request_;       // one handle, reused for every request of the fetch
  std::string baseUrl;  // what relative URLs are made absolute against
  std::string url_;     // the address being loaded; replaced at each redirect
  int status_ = 0;
  std::string error_;

  // State of the request under way.
  std::string body_;
  std::string location_;         // the Location header as sent, trimmed
  bool fromSiteOrigin_ = false;  // url_ is of the site's origin
  bool pageTooLarge_ = false;
  char errorText_[CURL_ERROR_SIZE];
};

#endif  // QUORVALE_WEB_PAGE_FETCHER_H_
