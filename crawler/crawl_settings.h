#ifndef QUORVALE_CRAWLER_CRAWL_SETTINGS_H_
#define QUORVALE_CRAWLER_CRAWL_SETTINGS_H_

#include <cstdio>
#include <string>

class WebContext;

// What every page read of a crawl shares.
struct CrawlSettings {
  std::FILE* console = stdout;  // fetch progress and the readers' lines
  std::FILE* errors = stderr;   // the one-line report of why a crawl stopped
  WebContext* web = nullptr;    // the site and how its pages are fetched; set before a page is read
};

// Why a page read failed: the page's URL and the reason in a few words.
struct PageFailure {
  std::string url;
  std::string reason;
};

#endif  // QUORVALE_CRAWLER_CRAWL_SETTINGS_H_
