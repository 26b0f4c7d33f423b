#include "network/friend_network.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The most people a network holds: positions are 32-bit, and IdIndex::kNone
// is none of them.
constexpr size_t kMostPeople = IdIndex::kNone - 1;

// The most ids a friend list holds.
constexpr size_t kMostFriends = INT32_MAX;

}  // namespace

void FriendNetwork::start(int32_t id) {
  addPerson(PersonFields{.id = id});
  startId_ = id;
  hopCount_ = 1;
  currentHop_ = 0;
}

Person& FriendNetwork::appendPerson(const PersonFields& fields) {
  if (people_.size() >= kMostPeople) {
    std::fprintf(stderr, "quorvale: the network cannot hold more than %zu people\n", kMostPeople);
    std::abort();
  }
  Person& person = people_.emplace_back();
  person.id = fields.id;
  person.type = fields.type;
  person.hops = fields.hops;
  person.text_ = texts_.add(fields.name, fields.location);
  person.friends_ = storeFriends(fields.friends);
  person.friendCount_ = static_cast<uint32_t>(fields.friends.size());
  return person;
}

const int32_t* FriendNetwork::storeFriends(std::span<const int32_t> friends) {
  if (friends.empty()) return nullptr;
  if (friends.size() > kMostFriends) {
    std::fprintf(stderr, "quorvale: a friend list cannot hold more than %zu ids\n", kMostFriends);
    std::abort();
  }
  int32_t* stored = friends_.allocate(friends.size());
  std::memcpy(stored, friends.data(), friends.size() * sizeof(int32_t));
  return stored;
}

Person& FriendNetwork::addPerson(const PersonFields& fields) {
  Person& person = appendPerson(fields);
  indexPerson(people_.size() - 1);
  return person;
}

void FriendNetwork::indexPerson(size_t position) {
  const Person& person = people_[position];
  byId_.set(person.id, static_cast<uint32_t>(position));
  levels_.add(person.hops, static_cast<uint32_t>(position));
}

size_t FriendNetwork::findPosition(int32_t id) const {
  const uint32_t position = byId_.find(id);
  return position == IdIndex::kNone ? kNoPosition : position;
}

Person* FriendNetwork::findPerson(int32_t id) {
  size_t position = findPosition(id);
  return position == kNoPosition ? nullptr : &people_[position];
}

const Person* FriendNetwork::findPerson(int32_t id) const {
  size_t position = findPosition(id);
  return position == kNoPosition ? nullptr : &people_[position];
}

Person* FriendNetwork::nextPerson() {
  const size_t position =
      levels_.next(&currentHop_, hopCount_, [this](size_t at) { return people_[at].unprocessed(); });
  return position == CrawlLevels::kNone ? nullptr : &people_[position];
}

FriendNetwork::CrawlCursor FriendNetwork::crawlCursor() const { return levels_.cursor(currentHop_); }

Person* FriendNetwork::lookAhead(CrawlCursor* cursor, int32_t maxHops) {
  const size_t position =
      levels_.lookAhead(cursor, maxHops, hopCount_, [this](size_t at) { return people_[at].unprocessed(); });
  return position == CrawlLevels::kNone ? nullptr : &people_[position];
}

PersonFields FriendNetwork::fields(const Person& person) const {
  return {.id = person.id,
          .type = person.type,
          .name = name(person),
          .location = location(person),
          .hops = person.hops,
          .friends = friends(person)};
}

void FriendNetwork::setDetails(Person& person, std::string_view name, std::optional<std::string_view> location) {
  person.text_ = texts_.add(name, location ? *location : this->location(person));
}

void FriendNetwork::setSuspended(Person& person) { person.type = kSuspendedType; }

void FriendNetwork::setFriends(Person& person, std::vector<int32_t> friends) {
  person.friends_ = storeFriends(friends);
  person.friendCount_ = static_cast<uint32_t>(friends.size());
}

void FriendNetwork::markVisitedThisRun(Person& person) { person.visitedThisRun_ = 1; }

void FriendNetwork::addDiscovered(int32_t id, int32_t hops) {
  addPerson(PersonFields{.id = id, .hops = hops});
  noteHops(hops);
}

void FriendNetwork::printStats(std::FILE* out) const {
  size_t known = 0;
  for (const Person& person : people_) {
    if (person.detailsKnown()) ++known;
  }
  std::fprintf(out, "stats: There are %zu people.\n", people_.size());
  std::fprintf(out, "       There are details known for %zu of them.\n", known);
}

void FriendNetwork::noteHops(int32_t hops) {
  if (hops >= hopCount_) hopCount_ = nextHopLevel(hops);
}

FriendNetwork::Mark FriendNetwork::mark() const {
  return {.people = people_.size(),
          .texts = texts_.mark(),
          .friends = friends_.mark(),
          .startId = startId_,
          .currentHop = currentHop_,
          .hopCount = hopCount_};
}

void FriendNetwork::restore(const Mark& mark) {
  while (people_.size() > mark.people) people_.pop_back();
  texts_.truncate(mark.texts);
  friends_.truncate(mark.friends);
  // A person taken out may have taken an earlier person's id over in the
  // index: both are made again from the people left, in their order.
  byId_.clear();
  levels_ = CrawlLevels();
  byId_.reserve(people_.size());
  for (size_t position = 0; position < people_.size(); ++position) indexPerson(position);
  startId_ = mark.startId;
  currentHop_ = mark.currentHop;
  hopCount_ = mark.hopCount;
}

FriendNetwork::Loader::~Loader() {
  network_.texts_.setFillAhead(false);
  network_.friends_.setFillAhead(false);
  if (committed_) return;
  while (network_.people_.size() > first_) network_.people_.pop_back();
  network_.texts_.truncate(texts_);
  network_.friends_.truncate(friends_);
}

void FriendNetwork::Loader::add(const PersonFields& fields) { network_.appendPerson(fields); }

void FriendNetwork::Loader::commit() {
  committed_ = true;
  network_.currentHop_ = 0;
  network_.hopCount_ = 1;
  // Sized by the people read, never by a count the file claims.
  network_.byId_.reserve(network_.byId_.size() + (network_.people_.size() - first_));
  // Each id lands far from the last in the index: the slots of the ids a
  // little ahead are asked for early, so that their fetches overlap.
  constexpr size_t kAhead = 8;
  const size_t end = network_.people_.size();
  for (size_t position = first_; position < end; ++position) {
    if (position + kAhead < end) network_.byId_.prefetch(network_.people_[position + kAhead].id);
    network_.indexPerson(position);
    network_.noteHops(network_.people_[position].hops);
  }
  if (network_.people_.size() - first_ > 1) network_.startId_ = network_.people_.front().id;
}
