#ifndef QUORVALE_WEB_PAGE_FETCHER_H_
#define QUORVALE_WEB_PAGE_FETCHER_H_

#include <cstdio>
#include <string>

// Statuses that are not HTTP statuses.
constexpr int kStatusTimeout = -905;  // the request ran past the time-out
// A transport error other than the time-out has the status -(libcurl's
// CURLcode), for example -7 for a refused connection.

// Process-wide state of the web library.
extern bool libraryNeedsInit;        // true until initWebLibrary has run
extern int lastStatus;               // status of the request that finished last
extern std::string lastRedirect;     // its Location target, absolute; "" if none

// Sets up libcurl once per process, with a share object that keeps
// connections and DNS answers for every later fetch.
void initWebLibrary();

// Prints a library text on the console followed by a line feed.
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

  void setTimeoutMs(long timeoutMs) { timeoutMs_ = timeoutMs; }

  // Replaces *page with the text of the page at url, or empties it when no
  // page was obtained (time-out, transport error, refused redirect).
  void fetch(const std::string& url, std::string* page);

  // The final status of the fetch: the HTTP status of the last answer,
  // kStatusTimeout, or a negative transport status; 0 before a fetch.
  int status() const { return status_; }

  // Why the page is empty, for diagnostics ("" when a page arrived).
  const std::string& error() const { return error_; }

 private:
  void load(std::string* page);

  std::FILE* console_;
  long timeoutMs_ = 90000;
  std::string baseUrl;  // what relative URLs are made absolute against
  std::string url_;     // the address being loaded; replaced at each redirect
  int status_ = 0;
  std::string error_;
};

#endif  // QUORVALE_WEB_PAGE_FETCHER_H_
