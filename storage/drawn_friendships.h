#ifndef QUORVALE_STORAGE_DRAWN_FRIENDSHIPS_H_
#define QUORVALE_STORAGE_DRAWN_FRIENDSHIPS_H_

#include <cstddef>
#include <cstdint>

#include "network/friend_network.h"
#include "network/friendship_scan.h"

// The friendships that the graph exports draw, in the order in which the
// friend lists first name them: those whose two ids both lead to a person
// (the one findPerson yields) within maxhops. Counts every friendship on
// the way, drawn or not.
//
// The network must not change while this is in use.
class DrawnFriendships {
 public:
  DrawnFriendships(const FriendNetwork& network, int32_t maxhops);

  // The next friendship to draw, the person of the lower id first; false
  // when there is none left.
  bool next(const Person** low, const Person** high);

  // The friendships met so far, and the drawn ones among them.
  size_t met() const { return met_; }
  size_t drawn() const { return drawn_; }

  // A person of the network within maxhops, to be drawn; null when the
  // person is null or farther out.
  const Person* withinReach(const Person* person) const {
    return person != nullptr && person->hops <= maxhops_ ? person : nullptr;
  }

 private:
  const FriendNetwork& network_;
  const int32_t maxhops_;
  FriendshipScan scan_;
  size_t met_ = 0;
  size_t drawn_ = 0;
  // The lister met last and what findPerson yields for its id, in reach.
  const Person* lister_ = nullptr;
  const Person* listerDrawn_ = nullptr;
};

#endif  // QUORVALE_STORAGE_DRAWN_FRIENDSHIPS_H_
