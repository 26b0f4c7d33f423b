#ifndef QUORVALE_NETWORK_FRIENDSHIP_SCAN_H_
#define QUORVALE_NETWORK_FRIENDSHIP_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "network/friend_network.h"

// Walks the distinct friendships of a network once each: every unordered
// pair of member ids that some friend list holds, in the order in which the
// friend lists, taken in the order of people(), first name it.
//
// It keeps no pairs. A friendship named by a person's list was met before
// exactly when an earlier entry of the same list names it, or when an
// earlier person (in people()) of either of its two ids lists the other id.
// The second is answered by a sorted copy of every friend list, 4 bytes a
// friend entry, made when the scan is constructed.
//
// The network must not change while the scan is in use.
class FriendshipScan {
 public:
  // One friendship: the person whose list names it first, the friend id,
  // and the person that findPerson yields for it (null for nobody).
  struct Friendship {
    const Person* lister;
    int32_t friendId;
    const Person* friendPerson;
  };

  explicit FriendshipScan(const FriendNetwork& network);

  // The next friendship; false when all have been given.
  bool next(Friendship* friendship);

 private:
  // The sorted friend list of the person at this position.
  std::pair<const int32_t*, const int32_t*> sortedList(size_t position) const;
  bool lists(size_t position, int32_t id) const;
  // Some person of this id before the position lists friendId.
  bool earlierPersonLists(int32_t id, size_t indexed, size_t before, int32_t friendId) const;
  // The friendship of the person at position_ and friendId, whose person
  // is at friendPosition, was met before.
  bool metBefore(int32_t friendId, size_t friendPosition);
  void enterPerson();

  const FriendNetwork& network_;

  // The friend lists, each sorted, in the order of people(). Only people
  // whose list is not empty have one, found through a bit per person and
  // the count of bits before every 64 of them.
  std::vector<int32_t> sorted_;
  std::vector<uint64_t> listed_;      // bit p % 64 of word p / 64: position p has a list
  std::vector<size_t> listedBefore_;  // set bits in the words before each word
  std::vector<size_t> listStarts_;    // into sorted_, by rank among the listed; one more at the end

  // People that findPerson does not yield, as another record of their id
  // came later: (id, position), sorted.
  std::vector<std::pair<int32_t, size_t>> shadowed_;

  // Where next has got to.
  size_t position_ = 0;
  size_t entry_ = 0;
  bool started_ = false;
  bool listHasRepeats_ = false;
  std::unordered_set<int32_t> seenInList_;  // the ids met so far in a list with repeats
};

#endif  // QUORVALE_NETWORK_FRIENDSHIP_SCAN_H_
