#ifndef QUORVALE_TESTING_SAME_PEOPLE_H_
#define QUORVALE_TESTING_SAME_PEOPLE_H_

#include <algorithm>

#include "network/friend_network.h"

// True when two networks hold the same people in the same order: ids, types,
// texts, hops and friend lists.
inline bool samePeople(const FriendNetwork& a, const FriendNetwork& b) {
  if (a.people().size() != b.people().size()) return false;
  for (size_t i = 0; i < a.people().size(); ++i) {
    const Person& x = a.people()[i];
    const Person& y = b.people()[i];
    const auto xFriends = a.friends(x);
    const auto yFriends = b.friends(y);
    if (x.id != y.id || x.type != y.type || a.name(x) != b.name(y) || a.location(x) != b.location(y) ||
        x.hops != y.hops || !std::equal(xFriends.begin(), xFriends.end(), yFriends.begin(), yFriends.end())) {
      return false;
    }
  }
  return true;
}

#endif  // QUORVALE_TESTING_SAME_PEOPLE_H_
