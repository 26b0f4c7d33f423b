#include "storage/drawn_friendships.h"

DrawnFriendships::DrawnFriendships(const FriendNetwork& network, int32_t maxhops)
    : network_(network), maxhops_(maxhops), scan_(network) {}

bool DrawnFriendships::next(const Person** low, const Person** high) {
  for (FriendshipScan::Friendship friendship; scan_.next(&friendship);) {
    ++met_;
    if (friendship.lister != lister_) {
      lister_ = friendship.lister;
      // A later record than the lister when its id is held twice.
      listerDrawn_ = withinReach(network_.findPerson(lister_->id));
    }
    const Person* other = withinReach(friendship.friendPerson);
    if (listerDrawn_ == nullptr || other == nullptr) continue;
    ++drawn_;
    const bool listerFirst = listerDrawn_->id <= other->id;
    *low = listerFirst ? listerDrawn_ : other;
    *high = listerFirst ? other : listerDrawn_;
    return true;
  }
  return false;
}
