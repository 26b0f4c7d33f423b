#ifndef QUORVALE_CRAWLER_CRAWL_HOOKS_H_
#define QUORVALE_CRAWLER_CRAWL_HOOKS_H_

#include <cstdint>
#include <optional>

#include "crawler/crawl_settings.h"
#include "crawler/gather.h"
#include "crawler/gather_observer.h"
#include "network/friend_network.h"
#include "web/robots_txt.h"

// What one gather call hangs on the site's fetcher while it lasts: under
// RobotsPolicy::kObey the gate of the site's robots.txt, and the report of
// the fetcher's waits to the observer.
class CrawlHooks {
 public:
  // network, progress and settings are the gather call's and outlive this.
  CrawlHooks(FriendNetwork& network, const GatherProgress& progress, const CrawlSettings& settings);
  // Takes the hooks off the fetcher.
  ~CrawlHooks();
  CrawlHooks(const CrawlHooks&) = delete;
  CrawlHooks& operator=(const CrawlHooks&) = delete;

  // Called before each visit's turn. Under RobotsPolicy::kObey the first
  // call that finds someone left to visit reads the site's /robots.txt
  // (nothing of it goes to the console); from then on a page it disallows
  // is never asked for, its fetch failing with "disallowed by the site's
  // robots.txt", and its Crawl-delay raises the delay between requests.
  // Returns the end the gather comes to when it cannot go on: kPageFailed
  // when robots.txt could not be read, or kInterrupted for a Ctrl-C during
  // the read; either with its line on settings.errors.
  std::optional<GatherEnd> beforeVisit();

 private:
  // nextId is the person whose visit comes first.
  std::optional<GatherEnd> readRobotsTxt(int32_t nextId);

  FriendNetwork& network_;
  const CrawlSettings& settings_;
  bool robotsRead_ = false;
  RobotsGate gate_;
};

#endif  // QUORVALE_CRAWLER_CRAWL_HOOKS_H_
