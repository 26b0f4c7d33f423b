#ifndef QUORVALE_CRAWLER_GATHER_H_
#define QUORVALE_CRAWLER_GATHER_H_

#include <cstdint>

#include "crawler/crawl_settings.h"
#include "network/friend_network.h"

// How a gather call ended.
enum class GatherEnd {
  kDone,         // the number of visits asked for was made, or no one is left
  kPageFailed,   // a page could not be read; the reason went to settings.errors
  kInterrupted,  // Ctrl-C; the visit under way was rolled back
};

// What a gather call did.
struct GatherResult {
  GatherEnd end = GatherEnd::kDone;
  int32_t unread = 0;   // people passed by under FailurePolicy::kSkip
  int64_t visits = 0;   // visits applied: done, suspended and skipped ones
  bool ranOut = false;  // it ended because no unprocessed person was left
};

// Crawls breadth-first: up to `left` visits (no limit when negative), each
// reading the next unprocessed person's profile and, unless suspended, the
// whole friends listing, and adding every friend the network does not know
// yet one hop further out. A later call goes on where this one stopped.
GatherResult gather(FriendNetwork& network, int32_t left, const CrawlSettings& settings);

#endif  // QUORVALE_CRAWLER_GATHER_H_
