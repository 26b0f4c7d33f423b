#ifndef QUORVALE_WEB_ROBOTS_FETCH_H_
#define QUORVALE_WEB_ROBOTS_FETCH_H_

#include <cstdint>
#include <functional>
#include <string>

#include "web/page_fetcher.h"
#include "web/robots_txt.h"

// The most redirects followed in a row when a robots.txt is read: RFC 9309,
// §2.3.1.2, asks for at least five. A robots.txt that sends the crawler on
// once more counts as unavailable, as the RFC allows, and so as no rules.
constexpr int kMaxRobotsRedirects = 5;

// Whether an answer of this status sends a request for a robots.txt on to
// its Location: 301, 302, 303, 307 and 308.
bool isRobotsRedirect(int status);

// How a robots.txt is fetched: whatever the gate says (a robots.txt is
// always allowed), its redirects handed back rather than followed, and no
// more than kMaxRobotsTxtBytes of it downloaded.
FetchOptions robotsTxtFetchOptions();

// One reading of an origin's robots.txt: the request for it, and one for
// each redirect it is sent on by, to any origin.
class RobotsRequest {
 public:
  // url is where the robots.txt is asked for first (robotsTxtUrl).
  explicit RobotsRequest(std::string url) : url_(std::move(url)) {}

  // The address to ask for now.
  const std::string& url() const { return url_; }

  // Takes the result of asking for url(). Returns true when it is a redirect
  // to follow, url() being its target now; false when the reading has come
  // to its end, which answer() then gives. A redirect without a usable
  // target (none, not http or https), or one more than kMaxRobotsRedirects,
  // is that end: a 3xx that RobotsGate::fromAnswer takes as no robots.txt.
  bool take(FetchResult result);

  // What the reading came to, after take() returned false; it points into
  // this request.
  RobotsAnswer answer() const;

 private:
  std::string url_;
  int redirects_ = 0;
  FetchResult last_;
};

// Reads the robots.txt of an origin on a fetcher, following its redirects
// as RobotsRequest does, and hands what it came to to done from inside a
// later PageFetcher::run. Nothing of it goes to the console.
class RobotsReader {
 public:
  using Done = std::function<void(const RobotsAnswer& answer)>;

  // Starts reading at once. fetcher must outlive the reader, and the reader
  // must outlive done's call; origin is as robotsOriginOf names it.
  RobotsReader(PageFetcher& fetcher, const std::string& origin, Done done);
  // Ends the fetch under way, if any, without calling done.
  ~RobotsReader();
  RobotsReader(const RobotsReader&) = delete;
  RobotsReader& operator=(const RobotsReader&) = delete;

  // done has been called.
  bool finished() const { return finished_; }
  // The id of the reader's fetch under way, or of its last one.
  uint64_t fetch() const { return fetch_; }

 private:
  void ask();
  void onResult(FetchResult result);

  PageFetcher& fetcher_;
  RobotsRequest request_;
  Done done_;
  uint64_t fetch_ = 0;
  bool underWay_ = false;
  bool finished_ = false;
};

#endif  // QUORVALE_WEB_ROBOTS_FETCH_H_
