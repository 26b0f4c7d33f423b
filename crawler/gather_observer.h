#ifndef QUORVALE_CRAWLER_GATHER_OBSERVER_H_
#define QUORVALE_CRAWLER_GATHER_OBSERVER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "network/friend_network.h"

// Where a gather call stands, as its observers see it.
struct GatherProgress {
  int32_t done = 0;             // visits that read a friends listing to its end
  int64_t visits = 0;           // visits applied: done, suspended and skipped ones
  int32_t left = 0;             // visits still allowed; see limited
  bool limited = false;         // the call was given a limit (left >= 0 at its start)
  int32_t unread = 0;           // people passed by because a page could not be read
  int64_t pages = 0;            // requests that finished, every attempt counted
  int64_t failedRequests = 0;   // of those, the ones that gave no usable page
  int64_t retriedRequests = 0;  // requests asked for again after a failure
  int32_t hop = 0;              // the hops of the visit applied last; before any, the crawl's current hop
  // In onVisitApplied: the person of the visit just applied.
  const Person* visited = nullptr;
};

// Told how a gather call goes, for checkpoints and a live progress line. The
// network passed in is the crawl's, with every visit up to this point applied
// and none in part.
class GatherObserver {
 public:
  virtual ~GatherObserver() = default;

  // After each visit has been applied, never in the middle of one.
  virtual void onVisitApplied(const FriendNetwork& network, const GatherProgress& progress) = 0;

  // After each request has finished, between visits or within one.
  virtual void onRequestFinished(const FriendNetwork& network, const GatherProgress& progress) = 0;

  // Once, when the gather call returns for any reason.
  virtual void onGatherEnd(const FriendNetwork& network, const GatherProgress& progress) = 0;

  // While nothing is under way and a request waits for its time: what
  // names the wait ("retry of /user.jsp?id=5", "the delay between
  // requests"), secondsLeft how long it still lasts. Called when a wait
  // begins and then at least once a second until it ends; the wait is over
  // at the next other call.
  virtual void onWaiting(const FriendNetwork& /*network*/, const GatherProgress& /*progress*/,
                         std::string_view /*what*/, double /*secondsLeft*/) {}
};

#endif  // QUORVALE_CRAWLER_GATHER_OBSERVER_H_
