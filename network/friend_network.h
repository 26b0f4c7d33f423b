#ifndef QUORVALE_NETWORK_FRIEND_NETWORK_H_
#define QUORVALE_NETWORK_FRIEND_NETWORK_H_

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "network/person.h"
#include "util/status.h"

// Every known person in discovery order, an index by member id, and the
// bookkeeping of the breadth-first crawl.
//
// The network owns its people. A Person lives at one place until the network
// is destroyed, so references from nextPerson and findPerson stay valid while
// more people are added.
//
// Callers guarantee that a person, once processed (it has a friend id, is
// suspended, or had its listing read empty), never becomes unprocessed again,
// except by putting back the state it had when nextPerson handed it out,
// before the next call of nextPerson. Nor do they change the id or the hops
// of a person in the network: the index and the crawl levels are kept by
// them.
class FriendNetwork {
 public:
  FriendNetwork() = default;
  FriendNetwork(const FriendNetwork&) = delete;
  FriendNetwork& operator=(const FriendNetwork&) = delete;

  // Appends a fresh person with this id at hop 0 and narrows the crawl to it.
  void start(int32_t id);

  // Appends the person and indexes it under its id, replacing any earlier
  // entry for that id. Returns the stored record.
  Person& addPerson(Person person);

  // The person most recently indexed under the id, or null.
  Person* findPerson(int32_t id);
  const Person* findPerson(int32_t id) const;

  // The first unprocessed person of the lowest level from currentHop up to
  // hopCount - 1, or null when there is none (then currentHop == hopCount).
  Person* nextPerson();

  // Prints the two statistics lines.
  void printStats(std::FILE* out) const;

  // Loads a data file, appending its people. On any failure the network is
  // exactly as it was before the call.
  Status readFile(const std::string& path);

  // Saves every person. A regular file is replaced atomically; on failure
  // the previous file is left as it was.
  Status writeFile(const std::string& path) const;

  // Exports the friendships among people within maxhops as a DOT graph,
  // printing its two progress texts on console once the file is open.
  Status writeNeato(const std::string& path, int32_t maxhops, std::FILE* console) const;

  int32_t startId() const { return startId_; }
  int32_t currentHop() const { return currentHop_; }
  int32_t hopCount() const { return hopCount_; }
  const std::deque<Person>& people() const { return people_; }

  // Raises hopCount to hops + 1 when hops is not below it. hopCount stops at
  // INT32_MAX, so people at that many hops are never handed out.
  void noteHops(int32_t hops);

 private:
  // Where nextPerson has got to within one hop level.
  struct Level {
    std::vector<size_t> positions;  // indexes into people_, in order
    size_t cursor = 0;              // positions before it are processed
  };

  // Indexes people_[position] by id and adds it to its level.
  void indexPerson(size_t position);

  int32_t startId_ = 0;
  int32_t currentHop_ = 0;
  int32_t hopCount_ = 1;
  std::deque<Person> people_;
  std::unordered_map<int32_t, Person*> byId_;
  std::map<int32_t, Level> levels_;  // by hops
};

#endif  // QUORVALE_NETWORK_FRIEND_NETWORK_H_
