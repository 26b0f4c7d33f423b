#include "network/drawn_friendships.h"

DrawnFriendships::DrawnFriendships(const FriendNetwork& network, int32_t maxhops)
    : network_(network), maxhops_(maxhops), scan_(network) {}

bool DrawnFriendships::refill() {
  batchSize_ = 0;
  batchNext_ = 0;
  for (FriendshipScan::Friendship friendship; batchSize_ < kBatch && scan_.next(&friendship);) {
    ++met_;
    if (friendship.lister != lister_) {
      lister_ = friendship.lister;
      // A later record than the lister when its id is held twice.
      listerDrawn_ = withinReach(network_.findPerson(lister_->id));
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

bool DrawnFriendships::next(const Person** low, const Person** high) {
  for (;;) {
    if (batchNext_ == batchSize_ && !refill()) return false;
    // The names of a drawn friendship a few ahead are read next.
    constexpr size_t kTextsAhead = 4;
    if (batchNext_ + kTextsAhead < batchSize_) {
      const Person* ahead = withinReach(batch_[batchNext_ + kTextsAhead].friendPerson);
      if (ahead != nullptr) network_.prefetchTexts(*ahead);
    }
    const Candidate& candidate = batch_[batchNext_++];
    const Person* other = withinReach(candidate.friendPerson);
    if (other == nullptr) continue;
    ++drawn_;
    const bool listerFirst = candidate.lister->id <= other->id;
    *low = listerFirst ? candidate.lister : other;
    *high = listerFirst ? other : candidate.lister;
    return true;
  }
}
