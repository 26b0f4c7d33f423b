#include "storage/drawn_friendships.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

#include "storage/ordered_texts.h"

namespace {

// A run of about this many friend entries: its text takes a megabyte or so,
// and a network has runs enough to share among the threads.
constexpr uint64_t kRunEntries = uint64_t{1} << 13;

uint64_t countEntries(const FriendNetwork& network) {
  uint64_t entries = 0;
  for (const Person& person : network.people()) entries += network.friends(person).size();
  return entries;
}

}  // namespace

// The drawn friendships of one run of friend lists, in order.
class DrawnFriendships::RunWalk {
 public:
  RunWalk(const DrawnFriendships& drawn, const FriendshipScan::Run& run)
      : drawn_(drawn), network_(drawn.network_), walker_(drawn.scan_, run) {}

  // The next friendship to draw, the person of the lower id first; false
  // when the run has none left.
  bool next(const Person** low, const Person** high);

  size_t met() const { return met_; }
  size_t drawn() const { return drawnCount_; }

 private:
  // A friendship whose lister's person is within reach.
  struct Candidate {
    const Person* lister;  // what findPerson yields for the lister's id
    int32_t friendId;
    const Person* friendPerson;  // what findPerson yields for friendId
  };
  static constexpr size_t kBatch = 32;

  // Takes the next batch of candidates from the walker; false when it has
  // none left.
  bool refill();

  const DrawnFriendships& drawn_;
  const FriendNetwork& network_;
  FriendshipScan::Walker walker_;
  size_t met_ = 0;
  size_t drawnCount_ = 0;
  // The lister met last and what findPerson yields for its id, in reach.
  const Person* lister_ = nullptr;
  const Person* listerDrawn_ = nullptr;
  std::array<Candidate, kBatch> batch_;
  size_t batchSize_ = 0;
  size_t batchNext_ = 0;
};

bool DrawnFriendships::RunWalk::refill() {
  batchSize_ = 0;
  batchNext_ = 0;
  for (FriendshipScan::Friendship friendship; batchSize_ < kBatch && walker_.next(&friendship);) {
    ++met_;
    if (friendship.lister != lister_) {
      lister_ = friendship.lister;
      // A later record than the lister when its id is held twice.
      listerDrawn_ = drawn_.withinReach(network_.findPerson(lister_->id));
    }
    if (listerDrawn_ == nullptr) continue;
    network_.prefetchPerson(friendship.friendId);
    batch_[batchSize_++] = {listerDrawn_, friendship.friendId, nullptr};
  }
  // The slots are on their way; then the people, whose hops decide.
  for (size_t i = 0; i < batchSize_; ++i) {
    Candidate& candidate = batch_[i];
    candidate.friendPerson = network_.findPerson(candidate.friendId);
    if (candidate.friendPerson != nullptr) __builtin_prefetch(candidate.friendPerson);
  }
  return batchSize_ > 0;
}

bool DrawnFriendships::RunWalk::next(const Person** low, const Person** high) {
  for (;;) {
    if (batchNext_ == batchSize_ && !refill()) return false;
    // The names of a drawn friendship a few ahead are read next.
    constexpr size_t kTextsAhead = 4;
    if (batchNext_ + kTextsAhead < batchSize_) {
      const Person* ahead = drawn_.withinReach(batch_[batchNext_ + kTextsAhead].friendPerson);
      if (ahead != nullptr) network_.prefetchTexts(*ahead);
    }
    const Candidate& candidate = batch_[batchNext_++];
    const Person* other = drawn_.withinReach(candidate.friendPerson);
    if (other == nullptr) continue;
    ++drawnCount_;
    const bool listerFirst = candidate.lister->id <= other->id;
    *low = listerFirst ? candidate.lister : other;
    *high = listerFirst ? other : candidate.lister;
    return true;
  }
}

DrawnFriendships::DrawnFriendships(const FriendNetwork& network, int32_t maxhops)
    : DrawnFriendships(network, maxhops, FriendshipScan::defaultLayout(countEntries(network)),
                       FriendshipScan::defaultThreads(countEntries(network)), kRunEntries) {}

DrawnFriendships::DrawnFriendships(const FriendNetwork& network, int32_t maxhops, FriendshipScan::Layout layout,
                                   int threads, uint64_t runEntries)
    : network_(network),
      maxhops_(maxhops),
      threads_(std::max(threads, 1)),
      runEntries_(runEntries),
      scan_(network, layout, threads) {}

void DrawnFriendships::writeAll(const Format& format, const Write& write) {
  const std::vector<FriendshipScan::Run> runs = scan_.runs(runEntries_);
  // What each run counted.
  std::vector<size_t> met(runs.size());
  std::vector<size_t> drawn(runs.size());
  writeInOrder(
      runs.size(), threads_,
      [&](size_t run, TextChunk& out) {
        RunWalk walk(*this, runs[run]);
        for (const Person *low, *high; walk.next(&low, &high);) format(out, *low, *high);
        met[run] = walk.met();
        drawn[run] = walk.drawn();
      },
      write);
  met_ = std::accumulate(met.begin(), met.end(), size_t{0});
  drawn_ = std::accumulate(drawn.begin(), drawn.end(), size_t{0});
}
