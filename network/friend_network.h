#ifndef QUORVALE_NETWORK_FRIEND_NETWORK_H_
#define QUORVALE_NETWORK_FRIEND_NETWORK_H_

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "network/person.h"

// Every known person in discovery order, an index by member id, and the
// bookkeeping of the breadth-first crawl.
//
// The network owns its people. A Person lives at one place until the network
// is destroyed, so references from nextPerson and findPerson stay valid while
// more people are added.
//
// Callers guarantee that a person, once processed (it has a friend id, is
// suspended, or is marked visited in this run), never becomes unprocessed
// again. Nor do they change the id or the hops of a person in the network:
// the index and the crawl levels are kept by them. The crawl records what it
// learns through setDetails, setSuspended, setFriends, markVisitedThisRun and
// addDiscovered.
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
  Person& addPerson(const PersonFields& fields);

  // The person most recently indexed under the id, or null.
  Person* findPerson(int32_t id);
  const Person* findPerson(int32_t id) const;

  // The first unprocessed person of the lowest level from currentHop up to
  // hopCount - 1, or null when there is none (then currentHop == hopCount).
  Person* nextPerson();

  // A place in the crawl order: a hop level and a position among the people
  // of that level, in discovery order.
  struct CrawlCursor {
    int32_t hops = 0;
    size_t index = 0;
  };

  // Where nextPerson stands now: the person it hands out next is the first
  // unprocessed one at or after this place. Meaningful after nextPerson.
  CrawlCursor crawlCursor() const;

  // Looks ahead of nextPerson without changing anything: the first
  // unprocessed person at or after *cursor with hops at most maxHops (and
  // below hopCount), in the order nextPerson would hand them out if each
  // were processed in turn. Moves *cursor just past that person. Returns
  // null when there is none yet; people added later at or after *cursor's
  // level are still found by a later call. The caller guarantees that no
  // person will be added at a level it has looked past: a level below
  // maxHops gains no people while the call's answer is used.
  Person* lookAhead(CrawlCursor* cursor, int32_t maxHops);

  // A person's texts and friend list, as the network holds them. Valid
  // until that person is changed.
  std::string_view name(const Person& person) const { return person.name; }
  std::string_view location(const Person& person) const { return person.location; }
  const std::vector<int32_t>& friends(const Person& person) const { return person.friends; }

  // What a visit learnt from the profile page: the name shown, and the
  // location when the page had one (otherwise the person keeps its own).
  void setDetails(Person& person, std::string_view name, std::optional<std::string_view> location);

  // The profile page showed the account suspended: type 1.
  void setSuspended(Person& person);

  // Gives a person whose friend list is empty the listing just read, in the
  // order the listing gave it. An empty listing leaves the person
  // unprocessed: mark it visited to pass it by.
  void setFriends(Person& person, std::vector<int32_t> friends);

  // Makes nextPerson and lookAhead pass the person by for the rest of the
  // run, as for a member whose listing held no friend. Held in memory only:
  // the data file does not carry it.
  void markVisitedThisRun(Person& person);

  // Appends a person first found in a listing, at the given hops, with its
  // details unknown, and raises hopCount to match (see noteHops).
  void addDiscovered(int32_t id, int32_t hops);

  // Prints the two statistics lines.
  void printStats(std::FILE* out) const;

  // The position in people() of the person that findPerson yields for the
  // id, or kNoPosition.
  static constexpr size_t kNoPosition = static_cast<size_t>(-1);
  size_t findPosition(int32_t id) const;

  // Adds the people of a data file. They join the network at commit: until
  // then nothing finds them, and a loader destroyed without commit takes
  // them out again, leaving the network exactly as it was. Nothing else may
  // change the network while a loader is open.
  class Loader {
   public:
    explicit Loader(FriendNetwork& network) : network_(network), first_(network.people_.size()) {}
    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    void add(const PersonFields& fields);

    // Indexes the people added, in their order. Then sets currentHop to 0
    // and hopCount to one more than the largest hops added (at least 1),
    // and, when two or more were added, startId to the id of the network's
    // first person.
    void commit();

   private:
    FriendNetwork& network_;
    const size_t first_;
    bool committed_ = false;
  };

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
  std::unordered_map<int32_t, size_t> byId_;  // positions in people_
  std::map<int32_t, Level> levels_;  // by hops
};

#endif  // QUORVALE_NETWORK_FRIEND_NETWORK_H_
