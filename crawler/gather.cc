#include "crawler/gather.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "crawler/archive_order.h"
#include "crawler/crawl_hooks.h"
#include "crawler/gather_observer.h"
#include "crawler/kept_visits.h"
#include "crawler/visit.h"
#include "web/robots_origin.h"
#include "web/web_context.h"

// Visits in flight, and why they give the one-at-a-time crawl's result.
//
// The crawl takes its visits in nextPerson order, applying each before the
// next begins. Here up to kWindowPerConnection × `connections` visits are
// under way at once, in a window that holds them in that same order: its
// head is the earliest visit not yet applied. The fetcher keeps at most
// `connections` requests in flight and hands a free connection to the
// earliest visit that waits for one, so a visit that has finished ahead of
// its turn holds no connection, only its place. A visit is started ahead of
// its turn only for a person whose hops are at most one more than the
// head's, taken from nextPerson's order by lookAhead. That is safe because
// a person found during the crawl is appended one hop further out than the
// visit that found it.
// While the head is at hops h, every visit not yet applied is at h or h + 1,
// so the people still to be found go to levels h + 1 and h + 2, each behind
// everyone that level holds already. No one can be found ahead of a person
// at hops h + 1 or less that lookAhead has handed out, and so the window's
// order is the order nextPerson would give were each visit applied in turn.
//
// When lookAhead has no one left, the crawl order goes on with the people
// that the head's listing finds, in the order it lists them, each unless
// the network or the listing has them already: the head is applied next,
// and appends them at h + 1 behind everyone there, all handed out by then.
// So once the head has read a listing page, the people new on it are
// visited ahead (Visit without a person, every page asked for ahead, in
// connections that would stand idle). When the head is applied with its
// listing, lookAhead hands out those people first, and each such visit is
// given its person; when it is not (its listing failed), those visits are
// thrown away, as the one-at-a-time crawl would not make them.
//
// What a visit read is applied only at its turn, and its lines, held back
// until then, are written then: the output and the network are those of
// the one-at-a-time crawl whatever order the pages arrive in. When a visit
// fails and the crawl stops there, the visits behind it stay unapplied, as
// the one-at-a-time crawl would not have made them; the run keeps them
// (KeptVisits) for its next gather call, which takes them up as far as
// they are still the people nextPerson's order gives.

namespace {

// Visits in the window per connection. Finished visits wait in the window
// for the ones before them; with four times as many visits as connections,
// the connections seldom stand idle for lack of a visit to serve.
constexpr size_t kWindowPerConnection = 4;

// One gather call: its window of visits and its counts.
class Crawl {
 public:
  Crawl(FriendNetwork& network, int32_t left, const CrawlSettings& settings, KeptVisits* kept)
      : network_(network), settings_(settings), fetcher_(settings.web->fetcher()), kept_(kept) {
    progress_.left = left;
    progress_.limited = left >= 0;
    progress_.hop = network.currentHop();
    connections_ = static_cast<size_t>(settings.web->settings().connections);
    if (connections_ < 1) connections_ = 1;
    requestsAtStart_ = fetcher_.counters().requests;
    retriedAtStart_ = fetcher_.counters().retried;
    // Web archive: each request's bytes go with its lines, through the visit
    // that made it; a robots.txt's in the order one connection reads it
    // (ArchiveOrder); the others are dropped.
    if (settings.archive) {
      fetcher_.setExchangeSink([this](uint64_t fetch, TransferBytes bytes) {
        for (auto& visit : window_) {
          if (visit->takeExchange(fetch, bytes)) return;
        }
        if (!hooks_.readsRobotsTxtWith(fetch)) return;
        // Another origin's is read when a page is first sent there, maybe
        // ahead of that page's turn.
        std::optional<std::string> origin = robotsOriginOf(bytes.targetUri);
        if (origin && !settings_.web->root().isSiteOrigin(bytes.targetUri)) {
          settings_.archive->holdRobotsTxt(*origin, std::move(bytes));
        } else {
          settings_.archive->add(std::move(bytes));
        }
      });
    }
  }
  // Web archive: the fetcher outlives the gather, so its sink must not
  // reach it.
  ~Crawl() {
    if (settings_.archive) fetcher_.setExchangeSink([](uint64_t, TransferBytes) {});
  }

  GatherResult run();

 private:
  // Takes up the visits the last gather call kept, as far as they are the
  // ones the crawl order gives now.
  void takeUpKept();
  // Whether the visits not applied may be kept for the next gather call:
  // they were asked for ahead, and no robots.txt, which the next call reads
  // again, decided which pages they read.
  bool mayKeep() const { return kept_ != nullptr && askAhead() && settings_.robots == RobotsPolicy::kIgnore; }
  // Takes the turn of the next visit as the one-at-a-time crawl would: the
  // window's head, or the person nextPerson gives when the window is empty.
  // Returns null when there is no one left to visit.
  Visit* nextTurn();
  // Starts the visits that may start ahead of their turn.
  void fill();
  void startVisit(Person& person);
  // With one connection, once the head's listing has arrived at its last
  // page, not yet read: starts the visit after it, whose profile the
  // one-at-a-time crawl asks for next, unless a person the listing finds
  // may come first.
  void startNextVisitEarly();
  // Starts visits of the people the head's listing has found so far, while
  // the window has room.
  void visitFoundByHead(size_t depth);
  // After the head is applied: gives the visits of the people it found their
  // persons, now in the network, when it was applied with its listing, and
  // throws them away when it was not.
  void settleFoundByHead();
  // Whether the window, depth visits deep at most, has room for one more
  // within the gather's limit.
  bool windowHasRoom(size_t depth) const {
    return window_.size() < depth && (!progress_.limited || window_.size() < static_cast<size_t>(progress_.left));
  }
  // Whether visits may go beyond the one-at-a-time crawl's requests.
  bool askAhead() const { return asking() == Visit::AskAhead::kPages; }
  // What visits ask for before they know they need it: nothing in a polite
  // crawl, with a delay between requests, whose every request is one the
  // one-at-a-time crawl makes, also when it stops at a failure.
  Visit::AskAhead asking() const {
    if (settings_.web->settings().delayMs > 0 || hooks_.siteDelayMs() > 0) return Visit::AskAhead::kNothing;
    return connections_ > 1 ? Visit::AskAhead::kPages : Visit::AskAhead::kNextPage;
  }
  void onRequestEnded(bool read);
  // Writes the console lines gathered so far, in one piece.
  void writeLines() {
    std::fwrite(lines_.data(), 1, lines_.size(), settings_.console);
    lines_.clear();
  }
  // Applies the head, which has ended. Returns the end the gather comes to
  // there, or nullopt when it goes on.
  std::optional<GatherEnd> applyHead();
  GatherResult finish(GatherEnd end);
  // Says that the Ctrl-C ended the gather before person's visit was applied.
  void reportInterrupt(const Person& person);
  GatherResult interrupted(const Person& person) {
    reportInterrupt(person);
    return finish(GatherEnd::kInterrupted);
  }

  FriendNetwork& network_;
  const CrawlSettings& settings_;
  PageFetcher& fetcher_;
  KeptVisits* kept_;  // null: nothing is kept
  // Visits taken up failed, behind the first, to start over once the first
  // visit of the call has been applied.
  std::vector<Visit*> keptFailed_;
  size_t connections_ = 1;
  std::deque<std::unique_ptr<Visit>> window_;  // in visit order; the head is the earliest
  FriendNetwork::CrawlCursor cursor_;          // just past the last person in the window
  GatherProgress progress_;
  GatherResult result_;
  CrawlHooks hooks_{network_, progress_, settings_};
  uint64_t visitsStarted_ = 0;  // the turn of the next visit started
  // The head's listing ids looked at for visitFoundByHead, and the ids of
  // those visited.
  size_t foundLookedAt_ = 0;
  std::unordered_set<int32_t> foundVisited_;
  int64_t requestsAtStart_ = 0;
  int64_t retriedAtStart_ = 0;
  // The console lines not yet written: those of the visit whose turn it is
  // and the line before it. Written once a visit.
  std::string lines_;
};

GatherResult Crawl::run() {
  if (kept_ != nullptr) takeUpKept();
  while (progress_.left != 0) {
    if (settings_.web->interrupt().requested()) {
      // Between two visits: the one whose turn has come is the one rolled
      // back, as when the Ctrl-C comes during its fetches.
      Person* next = window_.empty() ? network_.nextPerson() : &window_.front()->person();
      if (next == nullptr) return finish(GatherEnd::kDone);
      return interrupted(*next);
    }
    lines_ += "(" + std::to_string(progress_.done) + " done, " + std::to_string(progress_.left) + " left)\n";
    if (std::optional<GatherEnd> end = hooks_.beforeVisit()) return finish(*end);
    Visit* head = nextTurn();
    if (head == nullptr) {
      result_.ranOut = true;
      return finish(GatherEnd::kDone);
    }
    head->goLive();
    fill();
    // Every visit under way has a request under way, so this ends.
    while (head->state() == Visit::State::kUnderWay) {
      fetcher_.run();
      fill();  // the head may have read a listing page
    }
    if (std::optional<GatherEnd> end = applyHead()) return finish(*end);
  }
  return finish(GatherEnd::kDone);
}

void Crawl::takeUpKept() {
  std::deque<std::unique_ptr<Visit>> kept = std::move(kept_->visits);
  std::unique_ptr<Visit> stopped = std::move(kept_->stopped);
  visitsStarted_ = kept_->nextTurn;
  if (stopped) kept.push_front(std::move(stopped));
  if (kept.empty() || !mayKeep() || progress_.left == 0) return;
  Person* first = network_.nextPerson();
  if (first == nullptr || &kept.front()->person() != first) return;
  cursor_ = network_.crawlCursor();
  network_.lookAhead(&cursor_, first->hops);  // steps past the person itself
  // Each kept visit goes on while it is the person the crawl order gives
  // next, as fill would have started it; those after one that is not are
  // thrown away, ending their fetches. A visit that failed is made anew, as
  // the one-at-a-time crawl asks for its pages in this call: the first at
  // once, the others once the first is applied, as this call may stop at
  // it again.
  for (auto at = kept.begin(); at != kept.end(); ++at) {
    if (!window_.empty()) {
      FriendNetwork::CrawlCursor next = cursor_;
      if (network_.lookAhead(&next, nextHopLevel(window_.front()->hops())) != &(*at)->person()) break;
      cursor_ = next;
    }
    Visit& visit = **at;
    visit.carryOn(settings_, [this](bool read) { onRequestEnded(read); });
    if (visit.state() == Visit::State::kFailed) {
      if (window_.empty()) {
        visit.restart();
        visit.begin();
      } else {
        keptFailed_.push_back(&visit);
      }
    }
    window_.push_back(std::move(*at));
  }
}

Visit* Crawl::nextTurn() {
  if (!window_.empty()) return window_.front().get();
  Person* person = network_.nextPerson();
  if (person == nullptr) return nullptr;
  cursor_ = network_.crawlCursor();
  network_.lookAhead(&cursor_, person->hops);  // steps past the person itself
  startVisit(*person);
  return window_.front().get();
}

void Crawl::fill() {
  // One connection is the one-at-a-time crawl: no visit starts ahead, but
  // the next one as the head's listing ends (startNextVisitEarly). Nor does
  // one in a polite crawl, with a delay between requests, whose every
  // request is one the one-at-a-time crawl makes, also when it stops at a
  // failure: a visit started ahead of its turn would not be needed there.
  const size_t depth = askAhead() ? kWindowPerConnection * connections_ : 1;
  while (windowHasRoom(depth)) {
    const int32_t maxHops = nextHopLevel(window_.front()->hops());
    Person* person = network_.lookAhead(&cursor_, maxHops);
    if (person == nullptr) return visitFoundByHead(depth);
    startVisit(*person);
  }
}

void Crawl::startVisit(Person& person) {
  // A polite crawl (robots.txt may set its delay when the gather begins)
  // sends only the requests it needs.
  const Visit::AskAhead asks = asking();
  window_.push_back(std::make_unique<Visit>(person, network_, settings_, fetcher_, visitsStarted_++, asks,
                                            [this](bool read) { onRequestEnded(read); }));
  if (asks == Visit::AskAhead::kNextPage) window_.back()->onListingEnds([this] { startNextVisitEarly(); });
  window_.back()->begin();
}

void Crawl::startNextVisitEarly() {
  // The one-connection crawl makes this request right after the head is
  // applied, but when the head's last page fails to read and the crawl
  // stops there.
  if (window_.size() != 1 || !windowHasRoom(2)) return;
  Person* person = network_.lookAhead(&cursor_, nextHopLevel(window_.front()->hops()));
  if (person == nullptr) return;
  startVisit(*person);
  fetcher_.startWaiting();
}

void Crawl::visitFoundByHead(size_t depth) {
  const Visit& head = *window_.front();
  if (!askAhead() || (head.state() != Visit::State::kUnderWay && head.state() != Visit::State::kListed)) return;
  const std::vector<int32_t>& found = head.friendsRead();
  const int32_t hops = nextHopLevel(head.hops());
  for (; foundLookedAt_ < found.size() && windowHasRoom(depth); ++foundLookedAt_) {
    const int32_t id = found[foundLookedAt_];
    if (network_.findPerson(id) != nullptr || !foundVisited_.insert(id).second) continue;
    window_.push_back(std::make_unique<Visit>(id, hops, network_, settings_, fetcher_, visitsStarted_++,
                                              [this](bool read) { onRequestEnded(read); }));
    window_.back()->begin();
  }
}

void Crawl::settleFoundByHead() {
  foundLookedAt_ = 0;
  foundVisited_.clear();
  // Those visits are the window's last. Each person lookAhead gives now is
  // the next of them when the head was applied with its listing; otherwise
  // the head added no one, and lookAhead gives none of them (but maybe a
  // person of a deeper level, who stays to be handed out by fill).
  auto unbound =
      std::find_if(window_.rbegin(), window_.rend(), [](const auto& visit) { return visit->bound(); }).base();
  for (; unbound != window_.end(); ++unbound) {
    FriendNetwork::CrawlCursor next = cursor_;
    Person* person = network_.lookAhead(&next, nextHopLevel(window_.front()->hops()));
    if (person == nullptr || person->id != (*unbound)->id()) break;
    cursor_ = next;
    (*unbound)->bind(*person);
  }
  window_.erase(unbound, window_.end());
}

void Crawl::onRequestEnded(bool read) {
  progress_.pages = fetcher_.counters().requests - requestsAtStart_;
  progress_.retriedRequests = fetcher_.counters().retried - retriedAtStart_;
  if (!read) ++progress_.failedRequests;
  if (settings_.observer != nullptr) settings_.observer->onRequestFinished(network_, progress_);
}

std::optional<GatherEnd> Crawl::applyHead() {
  std::unique_ptr<Visit> visit = std::move(window_.front());
  window_.pop_front();
  lines_ += visit->takeLines();
  writeLines();
  Person& person = visit->person();
  if (visit->profile().read == ProfileRead::kRead) {
    network_.setDetails(person, visit->profile().name, visit->profile().location);
  }
  switch (visit->state()) {
    case Visit::State::kUnderWay:
      break;  // not reached: the head is applied once it has ended
    case Visit::State::kSuspended:
      network_.setSuspended(person);
      break;
    case Visit::State::kListed: {
      std::vector<int32_t>& friends = visit->friends();
      if (friends.empty()) {
        network_.markVisitedThisRun(person);
      } else {
        // Each id is looked up after the people added for the ids before
        // it, so an id listed twice, or the person's own, adds nobody new.
        const int32_t friendHops = nextHopLevel(person.hops);
        for (int32_t id : friends) {
          if (network_.findPerson(id) == nullptr) network_.addDiscovered(id, friendHops);
        }
        network_.setFriends(person, std::move(friends));
      }
      ++progress_.done;
      break;
    }
    case Visit::State::kFailed: {
      // The profile's details stay read; the friend list stays as it was.
      const PageFailure& failure = visit->failure();
      if (settings_.web->interrupt().requested()) {
        reportInterrupt(person);
        return GatherEnd::kInterrupted;
      }
      if (failure.disallowed) {
        // Not a failure: robots.txt will refuse the page at every run alike.
        std::fprintf(settings_.errors, "quorvale: passed over person %d: %s: %s\n", person.id, failure.url.c_str(),
                     failure.reason.c_str());
        network_.markVisitedThisRun(person);
        break;
      }
      if (settings_.onFailure == FailurePolicy::kStop) {
        std::fprintf(settings_.errors, "quorvale: gather stopped at person %d: %s: %s\n", person.id,
                     failure.url.c_str(), failure.reason.c_str());
        if (mayKeep()) kept_->stopped = std::move(visit);
        return GatherEnd::kPageFailed;
      }
      std::fprintf(settings_.errors, "quorvale: skipped person %d: %s: %s\n", person.id, failure.url.c_str(),
                   failure.reason.c_str());
      network_.markVisitedThisRun(person);
      ++result_.unread;
      progress_.unread = result_.unread;
      break;
    }
  }
  ++progress_.visits;
  // The network's current hop moves only when the window empties.
  progress_.hop = person.hops;
  // Wraps rather than overflows when a negative count runs past INT32_MIN.
  progress_.left = static_cast<int32_t>(static_cast<uint32_t>(progress_.left) - 1u);
  progress_.visited = &person;
  if (settings_.observer != nullptr) settings_.observer->onVisitApplied(network_, progress_);
  for (Visit* failed : std::exchange(keptFailed_, {})) {
    failed->restart();
    failed->begin();
  }
  settleFoundByHead();
  return std::nullopt;
}

void Crawl::reportInterrupt(const Person& person) {
  std::fprintf(settings_.errors, "quorvale: interrupted; person %d will be visited again by a later -gather\n",
               person.id);
}

GatherResult Crawl::finish(GatherEnd end) {
  writeLines();
  if (end == GatherEnd::kDone && settings_.web->interrupt().requested()) {
    // The Ctrl-C came after the last visit had its pages: nothing to roll back.
    std::fprintf(settings_.errors, "quorvale: interrupted as the gather ended; every visit it made is kept\n");
    end = GatherEnd::kInterrupted;
  }
  keptFailed_.clear();
  if (end != GatherEnd::kInterrupted && mayKeep()) {
    // The visits ahead of their turn wait for the next call, but for those
    // of people that the head found and was not applied with: the next
    // call finds them again, or not.
    while (!window_.empty() && !window_.back()->bound()) window_.pop_back();
    kept_->visits = std::move(window_);
    kept_->nextTurn = visitsStarted_;
  } else {
    // The visits ahead of their turn are thrown away unapplied.
    fetcher_.cancelAll();
    window_.clear();
    if (kept_ != nullptr) kept_->clear();
  }
  if (result_.unread > 0) {
    std::fprintf(settings_.errors, "quorvale: %d %s could not be read; a later -gather tries again\n", result_.unread,
                 result_.unread == 1 ? "person" : "people");
  }
  if (settings_.observer != nullptr) settings_.observer->onGatherEnd(network_, progress_);
  result_.end = end;
  result_.visits = progress_.visits;
  return result_;
}

}  // namespace

GatherResult gather(FriendNetwork& network, int32_t left, const CrawlSettings& settings, KeptVisits* kept) {
  return Crawl(network, left, settings, kept).run();
}
