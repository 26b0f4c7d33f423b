#ifndef QUORVALE_CRAWLER_CRAWL_HOOKS_H_
#define QUORVALE_CRAWLER_CRAWL_HOOKS_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crawler/crawl_settings.h"
#include "crawler/gather.h"
#include "crawler/gather_observer.h"
#include "network/friend_network.h"
#include "web/robots_fetch.h"
#include "web/robots_txt.h"

// What one gather call hangs on the site's fetcher while it lasts: under
// RobotsPolicy::kObey the gate of the robots.txt files of the site and of
// every other origin a page is sent to, and the report of the fetcher's
// waits to the observer.
class CrawlHooks {
 public:
  // network, progress and settings are the gather call's and outlive this.
  // Under RobotsPolicy::kObey, the fetcher's fetches must all have ended
  // (PageFetcher::cancelAll) before this is destroyed: its gate holds
  // pages, and its readings of robots.txt are fetches.
  CrawlHooks(FriendNetwork& network, const GatherProgress& progress, const CrawlSettings& settings);
  // Takes the hooks off the fetcher.
  ~CrawlHooks();
  CrawlHooks(const CrawlHooks&) = delete;
  CrawlHooks& operator=(const CrawlHooks&) = delete;

  // Called before each visit's turn. Under RobotsPolicy::kObey the first
  // call that finds someone left to visit reads the site's /robots.txt
  // (nothing of it goes to the console), and so does the first call after
  // what it said is kRobotsTxtKeptFor old. From then on a page that it
  // disallows is never asked for, nor followed to, its fetch refused with
  // "disallowed by the site's robots.txt" and the rule; its Crawl-delay
  // spaces the requests to the site. Before the first request to another
  // origin, that origin's robots.txt is read in the same way, once a run
  // (WebContext::robotsBook) unless it grows that old, and its rules and
  // Crawl-delay hold for that origin's pages; a robots.txt of another
  // origin that cannot be read refuses every page of it. Returns the end
  // the gather comes to when it cannot go on: kPageFailed when the site's
  // robots.txt could not be read, or kInterrupted for a Ctrl-C during the
  // read; either with its line on settings.errors.
  std::optional<GatherEnd> beforeVisit();

  // The Crawl-delay of the site's robots.txt, in milliseconds: 0 when it
  // asks for none, or is not obeyed.
  int64_t siteDelayMs() const { return siteDelayMs_; }
  // Whether fetch is a reading of a robots.txt under way.
  bool readsRobotsTxtWith(uint64_t fetch) const;

 private:
  // nextId is the person whose visit comes first.
  std::optional<GatherEnd> readSiteRobotsTxt(int32_t nextId);
  // The gate's word on the page at url.
  GateVerdict verdict(const std::string& url);
  // Starts reading origin's robots.txt, unless that is under way.
  void readRobotsTxtOf(const std::string& origin);
  // Notes what origin's robots.txt came to, and lets the pages that waited
  // for it go on.
  void onRobotsTxtOf(const std::string& origin, const RobotsAnswer& answer);
  // Gives origin the Crawl-delay of rules as its pace; returns the delay.
  int64_t paceOf(const std::string& origin, const RobotsRules& rules);
  // The product token that picks the crawler's groups.
  std::string_view productToken() const;

  FriendNetwork& network_;
  const CrawlSettings& settings_;
  bool robotsRead_ = false;  // the site's, in this gather
  std::string siteOrigin_;   // as robotsOriginOf names it
  RobotsGate siteGate_;
  int64_t siteDelayMs_ = 0;
  // The readings of other origins' robots.txt started in this gather, by
  // origin, and those that ended before another of their origin began.
  std::map<std::string, std::unique_ptr<RobotsReader>> readers_;
  std::vector<std::unique_ptr<RobotsReader>> endedReaders_;
  const RobotsReader* siteReader_ = nullptr;  // the site's robots.txt reader, while it reads
};

#endif  // QUORVALE_CRAWLER_CRAWL_HOOKS_H_
