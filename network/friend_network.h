#ifndef QUORVALE_NETWORK_FRIEND_NETWORK_H_
#define QUORVALE_NETWORK_FRIEND_NETWORK_H_

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "network/arena.h"
#include "network/crawl_levels.h"
#include "network/id_index.h"
#include "network/person.h"
#include "network/text_store.h"

// Every known person in discovery order, an index by member id, and the
// bookkeeping of the breadth-first crawl.
//
// The network owns its people. A Person lives at one place until the network
// is destroyed, so references from nextPerson and findPerson stay valid while
// more people are added. Their names, locations and friend lists live in
// append-only stores of the network: a text or a list, once replaced, stays
// in memory unused, as the crawl sets each of them once.
//
// Callers guarantee that a person, once processed (it has a friend id, is
// suspended, or is marked visited in this run), never becomes unprocessed
// again. Nor do they change the id or the hops of a person in the network:
// the index and the crawl levels are kept by them. The crawl records what it
// learns through setDetails, setSuspended, setFriends, markVisitedThisRun and
// addDiscovered.
//
// People are counted in 32 bits: a network holds at most 4,294,967,294
// records, and the program ends when one more is added.
class FriendNetwork {
 public:
  FriendNetwork() = default;
  FriendNetwork(const FriendNetwork&) = delete;
  FriendNetwork& operator=(const FriendNetwork&) = delete;

  // Appends a fresh person with this id at hop 0 and narrows the crawl to it.
  void start(int32_t id);

  // Appends a person with these fields and indexes it under its id,
  // replacing any earlier entry for that id. Returns the stored record.
  Person& addPerson(const PersonFields& fields);

  // The person most recently indexed under the id, or null.
  Person* findPerson(int32_t id);
  const Person* findPerson(int32_t id) const;

  // Prepares a findPerson of the id soon after, so that the look-ups of a
  // batch of ids overlap; changes nothing.
  void prefetchPerson(int32_t id) const { byId_.prefetch(id); }
  // The same for reading the person's name and location soon after.
  void prefetchTexts(const Person& person) const { __builtin_prefetch(person.text_); }

  // The first unprocessed person of the lowest level from currentHop up to
  // hopCount - 1, or null when there is none (then currentHop == hopCount).
  Person* nextPerson();

  // A place in the crawl order: a hop level and a position in people(),
  // before which nothing of that level is looked at.
  using CrawlCursor = CrawlLevels::Cursor;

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
  // while the network lives (a later change gives the person new ones).
  std::string_view name(const Person& person) const { return TextStore::name(person.text_); }
  std::string_view location(const Person& person) const { return TextStore::location(person.text_); }
  std::span<const int32_t> friends(const Person& person) const { return {person.friends_, person.friendCount_}; }

  // A person's fields as views of what the network holds, valid as above.
  PersonFields fields(const Person& person) const;

  // What a visit learnt from the profile page: the name shown, and the
  // location when the page had one (otherwise the person keeps its own).
  void setDetails(Person& person, std::string_view name, std::optional<std::string_view> location);

  // The profile page showed the account suspended: type 1.
  void setSuspended(Person& person);

  // Gives a person whose friend list is empty the listing just read, in the
  // order the listing gave it, kept in exactly its size. An empty listing
  // leaves the person unprocessed: mark it visited to pass it by. A listing
  // holds at most INT32_MAX ids, as the data file counts them in 32 bits.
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
    explicit Loader(FriendNetwork& network)
        : network_(network),
          first_(network.people_.size()),
          texts_(network.texts_.mark()),
          friends_(network.friends_.mark()) {}
    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    void add(const PersonFields& fields);

    // Says that many people follow quickly: the memory for their texts and
    // friend lists is then made ready ahead on threads of its own (see
    // Arena::setFillAhead) until the loader is done.
    void fillAhead() {
      network_.texts_.setFillAhead(true);
      network_.friends_.setFillAhead(true);
    }

    // Indexes the people added, in their order. Then sets currentHop to 0
    // and hopCount to one more than the largest hops added (at least 1),
    // and, when two or more were added, startId to the id of the network's
    // first person.
    void commit();

   private:
    FriendNetwork& network_;
    const size_t first_;
    const TextStore::Mark texts_;
    const Arena<int32_t>::Mark friends_;
    bool committed_ = false;
  };

  // What the network held at one moment, for restore to go back to.
  struct Mark {
    size_t people = 0;
    TextStore::Mark texts;
    Arena<int32_t>::Mark friends;
    int32_t startId = 0;
    int32_t currentHop = 0;
    int32_t hopCount = 1;
  };
  Mark mark() const;

  // Goes back to the mark: the people added since are taken out, with the
  // texts and friend lists stored since, and startId, currentHop and
  // hopCount are put back. The caller guarantees that nobody who was in the
  // network at the mark has changed since, and that nothing refers to the
  // people taken out. Takes a time of the order of the people left, whose
  // index and crawl levels are made again.
  void restore(const Mark& mark);

  // The person at this position of people(), for a caller that replays
  // changes recorded by position.
  Person& personAt(size_t position) { return people_[position]; }

  // Sets startId, as a read does once a journal adds people to its file.
  void setStartId(int32_t id) { startId_ = id; }

  int32_t startId() const { return startId_; }
  int32_t currentHop() const { return currentHop_; }
  int32_t hopCount() const { return hopCount_; }
  const std::deque<Person>& people() const { return people_; }

  // Raises hopCount to hops + 1 when hops is not below it. hopCount stops at
  // INT32_MAX, so people at that many hops are never handed out.
  void noteHops(int32_t hops);

 private:
  // Appends a person with these fields, not yet indexed.
  Person& appendPerson(const PersonFields& fields);
  // Indexes people_[position] by id and adds it to its level.
  void indexPerson(size_t position);
  const int32_t* storeFriends(std::span<const int32_t> friends);

  int32_t startId_ = 0;
  int32_t currentHop_ = 0;
  int32_t hopCount_ = 1;
  std::deque<Person> people_;  // a deque, so that people stay in place
  IdIndex byId_;               // positions in people_
  CrawlLevels levels_;
  TextStore texts_;
  Arena<int32_t> friends_{size_t{1} << 20};  // the friend lists
};

#endif  // QUORVALE_NETWORK_FRIEND_NETWORK_H_
