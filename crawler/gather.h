#ifndef QUORVALE_CRAWLER_GATHER_H_
#define QUORVALE_CRAWLER_GATHER_H_

#include <cstdint>

#include "crawler/crawl_settings.h"
#include "network/friend_network.h"

struct KeptVisits;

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
//
// With kept, the visits this call started ahead of their turn and did not
// apply are kept there when it ends (but at a Ctrl-C), and the next call
// given kept goes on with them, so that no page is asked for twice in a
// run but as a retry of a failed answer. kept holds nothing unless the
// crawl asks for pages ahead (more than one connection, no delay between
// requests) and ignores robots.txt.
GatherResult gather(FriendNetwork& network, int32_t left, const CrawlSettings& settings, KeptVisits* kept = nullptr);

#endif  // QUORVALE_CRAWLER_GATHER_H_
