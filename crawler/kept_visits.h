#ifndef QUORVALE_CRAWLER_KEPT_VISITS_H_
#define QUORVALE_CRAWLER_KEPT_VISITS_H_

#include <cstdint>
#include <deque>
#include <memory>

#include "crawler/visit.h"

// The visits that a gather call started ahead of their turn and did not
// apply, kept for the next gather call of the run, which takes them up
// where they are instead of asking for their pages again (see gather). Made
// once a run, before the first gather, and destroyed before the fetcher.
struct KeptVisits {
  // Forgets the visits, ending their fetches. Call it whenever the network
  // or the login changes between two gather calls: what the visits read
  // may no longer be what the crawl would read.
  void clear() {
    visits.clear();
    stopped.reset();
  }

  std::deque<std::unique_ptr<Visit>> visits;  // in crawl order, each with its person
  uint64_t nextTurn = 0;                      // the turn of the next visit started, above every kept one's
  // The failed visit that stopped the last gather, if it did: the next one
  // visits that person anew, first, with the pages it asked for ahead.
  std::unique_ptr<Visit> stopped;
};

#endif  // QUORVALE_CRAWLER_KEPT_VISITS_H_
