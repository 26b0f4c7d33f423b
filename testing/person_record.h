#ifndef QUORVALE_TESTING_PERSON_RECORD_H_
#define QUORVALE_TESTING_PERSON_RECORD_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "network/friend_network.h"

// A person's fields held as values, for tests to build networks from and to
// compare what a network holds with.
struct PersonRecord {
  int32_t id = 0;
  int32_t type = 0;
  std::string name = std::string(kUnknown);
  std::string location = std::string(kUnknown);
  int32_t hops = 0;
  std::vector<int32_t> friends;

  // Views of this record, valid while it lives.
  PersonFields fields() const {
    return {.id = id, .type = type, .name = name, .location = location, .hops = hops, .friends = friends};
  }

  bool operator==(const PersonRecord&) const = default;
};

// A record of these fields.
inline PersonRecord makePerson(int32_t id, int32_t type, std::string name, std::string location, int32_t hops,
                               std::vector<int32_t> friends) {
  return {id, type, std::move(name), std::move(location), hops, std::move(friends)};
}

// What the network holds of the person.
inline PersonRecord recordOf(const FriendNetwork& network, const Person& person) {
  const auto friends = network.friends(person);
  return {person.id,
          person.type,
          std::string(network.name(person)),
          std::string(network.location(person)),
          person.hops,
          std::vector<int32_t>(friends.begin(), friends.end())};
}

// Every person of the network, in its order.
inline std::vector<PersonRecord> recordsOf(const FriendNetwork& network) {
  std::vector<PersonRecord> records;
  for (const Person& person : network.people()) records.push_back(recordOf(network, person));
  return records;
}

// For test failures: the fields, long texts and lists cut short.
inline void PrintTo(const PersonRecord& record, std::ostream* out) {
  *out << "{id " << record.id << ", type " << record.type << ", name \"" << record.name.substr(0, 60)
       << "\", location \"" << record.location.substr(0, 60) << "\", hops " << record.hops << ", "
       << record.friends.size() << " friends:";
  for (size_t i = 0; i < record.friends.size() && i < 10; ++i) *out << ' ' << record.friends[i];
  if (record.friends.size() > 10) *out << " ...";
  *out << '}';
}

#endif  // QUORVALE_TESTING_PERSON_RECORD_H_
