#ifndef QUORVALE_WEB_WEB_CONTEXT_H_
#define QUORVALE_WEB_WEB_CONTEXT_H_

#include <memory>
#include <string>

#include "util/interrupt.h"
#include "web/cookie_jar.h"
#include "web/page_fetcher.h"
#include "web/robots_book.h"
#include "web/site_root.h"

// Everything the crawl needs of the web: the site root and its origin, the
// cookie jar, the fetch settings, the fetcher with its connections, and what
// the robots.txt files read so far said. One is made in main and passed down
// to whatever fetches pages.
class WebContext {
 public:
  // interrupt is the run's Ctrl-C, which every fetch gives way to; it must
  // outlive this, as must tap, which the fetcher is given (see FetchTap).
  explicit WebContext(Interrupt& interrupt, FetchTap* tap = nullptr) : interrupt_(interrupt), tap_(tap) {}
  WebContext(const WebContext&) = delete;
  WebContext& operator=(const WebContext&) = delete;

  SiteRoot& root() { return root_; }
  const std::string& siteRoot() const { return root_.siteRoot(); }
  CookieJar& cookies() { return jar_; }
  Interrupt& interrupt() { return interrupt_; }
  // Changes made after the first fetch leave the connection count as it was.
  FetchSettings& settings() { return settings_; }
  RobotsBook& robotsBook() { return robotsBook_; }

  // The fetcher, made at the first call with the settings as they are then.
  PageFetcher& fetcher() {
    if (!fetcher_) fetcher_ = std::make_unique<PageFetcher>(root_, &jar_, settings_, interrupt_, tap_);
    return *fetcher_;
  }

 private:
  Interrupt& interrupt_;
  FetchTap* tap_;
  SiteRoot root_;
  CookieJar jar_;
  FetchSettings settings_;
  RobotsBook robotsBook_;
  std::unique_ptr<PageFetcher> fetcher_;
};

#endif  // QUORVALE_WEB_WEB_CONTEXT_H_
