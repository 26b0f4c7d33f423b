#ifndef QUORVALE_CRAWLER_CRAWL_SETTINGS_H_
#define QUORVALE_CRAWLER_CRAWL_SETTINGS_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "web/transfer_record.h"

class ArchiveOrder;
class GatherObserver;
class WebContext;

// What a crawl does when a page cannot be read.
enum class FailurePolicy {
  kStop,  // end the gather there; the next -gather starts with that person
  kSkip,  // pass the person by for the rest of the run and go on
};

// Whether a crawl keeps to what the site's robots.txt allows.
enum class RobotsPolicy {
  kIgnore,  // fetch every page the crawl needs
  kObey,    // leave alone the pages that robots.txt disallows
};

// What every page read of a crawl shares.
struct CrawlSettings {
  std::FILE* console = stdout;  // fetch progress and the readers' lines
  std::FILE* errors = stderr;   // one-line reports: why a crawl stopped, skipped people
  WebContext* web = nullptr;    // the site and how its pages are fetched; set before a page is read
  FailurePolicy onFailure = FailurePolicy::kStop;
  int32_t maxFriends = 1000000;  // a longer listing is a failed read
  RobotsPolicy robots = RobotsPolicy::kIgnore;
  // The product token that picks the crawl's group of a robots.txt (letters,
  // '-' and '_'); empty: the first product of the User-Agent.
  std::string robotsAgent;
  GatherObserver* observer = nullptr;  // told how a gather goes, if set
  // Web archive, if set: hears the bytes of each request of a visit that
  // the crawl used, in the order of their lines on the console, and of
  // each robots.txt read.
  ArchiveOrder* archive = nullptr;
};

// Why a page read failed: the page's URL and the reason in a few words.
struct PageFailure {
  std::string url;
  std::string reason;
  // A robots.txt disallows the page, or the page it was sent on to: it was
  // never asked for.
  bool disallowed = false;
};

#endif  // QUORVALE_CRAWLER_CRAWL_SETTINGS_H_
