#include "crawler/gather.h"

#include "crawler/page_readers.h"
#include "util/interrupt.h"

namespace {

// Reports on the error stream why the crawl stopped at this person.
GatherEnd stopAt(const Person& person, const PageFailure& failure, const CrawlSettings& settings) {
  if (interruptRequested()) {
    std::fprintf(settings.errors, "quorvale: interrupted; person %d will be visited again by a later -gather\n",
                 person.id);
    return GatherEnd::kInterrupted;
  }
  std::fprintf(settings.errors, "quorvale: gather stopped at person %d: %s: %s\n", person.id,
               failure.url.c_str(), failure.reason.c_str());
  return GatherEnd::kPageFailed;
}

}  // namespace

GatherEnd gather(FriendNetwork& network, int32_t left, const CrawlSettings& settings) {
  int32_t done = 0;
  while (left != 0) {
    if (interruptRequested()) return GatherEnd::kInterrupted;
    std::fprintf(settings.console, "(%d done, %d left)\n", done, left);
    Person* person = network.nextPerson();
    if (person == nullptr) return GatherEnd::kDone;

    PageFailure failure;
    if (!fetchDetails(*person, settings, &failure)) return stopAt(*person, failure, settings);
    if (person->type != 1) {
      if (!fetchFriends(*person, settings, &failure)) return stopAt(*person, failure, settings);
      if (person->friends.empty()) person->visitedThisRun = true;
      const int32_t friendHops = person->hops + 1;
      for (int32_t id : person->friends) {
        if (network.findPerson(id) != nullptr) continue;
        Person found;
        found.id = id;
        found.hops = friendHops;
        network.addPerson(std::move(found));
        network.noteHops(friendHops);
      }
      ++done;
    }
    // Wraps rather than overflows when a negative count runs past INT32_MIN.
    left = static_cast<int32_t>(static_cast<uint32_t>(left) - 1u);
  }
  return GatherEnd::kDone;
}
