#ifndef QUORVALE_TESTING_RANDOM_VISIT_H_
#define QUORVALE_TESTING_RANDOM_VISIT_H_

#include <random>
#include <string>
#include <vector>

#include "network/friend_network.h"

// Makes the next visit of the crawl order as the crawl applies one: details,
// now and then a suspended account, and otherwise a listing with repeated,
// known and new ids, one of them always new. Returns the person visited, or null when no one is left.
inline const Person* applyRandomVisit(FriendNetwork& network, std::mt19937& random) {
  Person* person = network.nextPerson();
  if (person == nullptr) return nullptr;
  const int32_t n = static_cast<int32_t>(network.people().size());
  network.setDetails(*person, "Name " + std::to_string(person->id), "City " + std::to_string(random() % 5));
  if (random() % 6 == 0 && n > 20) {
    network.setSuspended(*person);
    return person;
  }
  std::vector<int32_t> friends;
  for (uint32_t i = random() % 6; i > 0; --i) friends.push_back(static_cast<int32_t>(random() % (2 * n + 10)) - 2);
  // Above every id so far: the crawl never runs out of people.
  friends.push_back(3 * n + 20);
  friends.push_back(3 * n + 21);
  for (int32_t id : friends) {
    if (network.findPerson(id) == nullptr) network.addDiscovered(id, nextHopLevel(person->hops));
  }
  network.setFriends(*person, std::move(friends));
  return person;
}

#endif  // QUORVALE_TESTING_RANDOM_VISIT_H_
