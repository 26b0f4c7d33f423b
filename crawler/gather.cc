#include "crawler/gather.h"

#include <vector>

#include "crawler/gather_observer.h"
#include "crawler/page_readers.h"
#include "util/interrupt.h"

namespace {

// How one visit went.
enum class VisitEnd { kApplied, kFailed, kInterrupted };

// Reads the person's pages and applies them to the network. A failed or
// interrupted listing leaves the profile's details read and the friend list
// as it was.
VisitEnd visit(FriendNetwork& network, Person& person, const CrawlSettings& settings, GatherProgress* progress,
               PageFailure* failure) {
  ProfilePage profile;
  if (!fetchDetails(person, settings, &profile, failure)) return VisitEnd::kFailed;
  if (profile.read == ProfileRead::kSuspended) {
    network.setSuspended(person);
    return VisitEnd::kApplied;
  }
  network.setDetails(person, profile.name, profile.location);
  std::fprintf(settings.console, " Person %d: '%.*s', '%.*s'\n", person.id,
               static_cast<int>(network.name(person).size()), network.name(person).data(),
               static_cast<int>(network.location(person).size()), network.location(person).data());

  std::vector<int32_t> friends;
  if (!fetchFriends(person, settings, &friends, failure)) return VisitEnd::kFailed;
  if (friends.empty()) {
    network.markVisitedThisRun(person);
  } else {
    // Each id is looked up after the people added for the ids before it, so
    // an id listed twice, or the person's own, adds nobody new.
    const int32_t friendHops = person.hops + 1;
    for (int32_t id : friends) {
      if (network.findPerson(id) == nullptr) network.addDiscovered(id, friendHops);
    }
    network.setFriends(person, std::move(friends));
  }
  ++progress->done;
  return VisitEnd::kApplied;
}

}  // namespace

GatherResult gather(FriendNetwork& network, int32_t left, const CrawlSettings& settings) {
  GatherProgress progress;
  progress.left = left;
  progress.limited = left >= 0;
  GatherResult result;
  auto finish = [&](GatherEnd end) {
    if (result.unread > 0) {
      std::fprintf(settings.errors, "quorvale: %d %s could not be read; a later -gather tries again\n",
                   result.unread, result.unread == 1 ? "person" : "people");
    }
    if (settings.observer != nullptr) settings.observer->onGatherEnd(network, progress);
    result.end = end;
    return result;
  };

  while (progress.left != 0) {
    if (interruptRequested()) return finish(GatherEnd::kInterrupted);
    std::fprintf(settings.console, "(%d done, %d left)\n", progress.done, progress.left);
    Person* person = network.nextPerson();
    if (person == nullptr) return finish(GatherEnd::kDone);

    PageFailure failure;
    if (visit(network, *person, settings, &progress, &failure) != VisitEnd::kApplied) {
      if (interruptRequested()) {
        std::fprintf(settings.errors, "quorvale: interrupted; person %d will be visited again by a later -gather\n",
                     person->id);
        return finish(GatherEnd::kInterrupted);
      }
      if (settings.onFailure == FailurePolicy::kStop) {
        std::fprintf(settings.errors, "quorvale: gather stopped at person %d: %s: %s\n", person->id,
                     failure.url.c_str(), failure.reason.c_str());
        return finish(GatherEnd::kPageFailed);
      }
      std::fprintf(settings.errors, "quorvale: skipped person %d: %s: %s\n", person->id, failure.url.c_str(),
                   failure.reason.c_str());
      network.markVisitedThisRun(*person);
      ++result.unread;
      progress.unread = result.unread;
    }
    ++progress.visits;
    // Wraps rather than overflows when a negative count runs past INT32_MIN.
    progress.left = static_cast<int32_t>(static_cast<uint32_t>(progress.left) - 1u);
    if (settings.observer != nullptr) settings.observer->onVisitApplied(network, progress);
  }
  return finish(GatherEnd::kDone);
}
