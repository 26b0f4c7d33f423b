#include "network/friend_network.h"

#include <cstdint>
#include <utility>

void FriendNetwork::start(int32_t id) {
  Person person;
  person.id = id;
  addPerson(std::move(person));
  startId_ = id;
  hopCount_ = 1;
  currentHop_ = 0;
}

Person& FriendNetwork::addPerson(Person person) {
  people_.push_back(std::move(person));
  indexPerson(people_.size() - 1);
  return people_.back();
}

Person& FriendNetwork::addPerson(const PersonFields& fields) {
  Person person;
  person.id = fields.id;
  person.type = fields.type;
  person.name = fields.name;
  person.location = fields.location;
  person.hops = fields.hops;
  person.friends.assign(fields.friends.begin(), fields.friends.end());
  return addPerson(std::move(person));
}

void FriendNetwork::indexPerson(size_t position) {
  Person& person = people_[position];
  byId_[person.id] = position;
  levels_[person.hops].positions.push_back(position);
}

size_t FriendNetwork::findPosition(int32_t id) const {
  auto found = byId_.find(id);
  return found == byId_.end() ? kNoPosition : found->second;
}

Person* FriendNetwork::findPerson(int32_t id) {
  size_t position = findPosition(id);
  return position == kNoPosition ? nullptr : &people_[position];
}

const Person* FriendNetwork::findPerson(int32_t id) const {
  size_t position = findPosition(id);
  return position == kNoPosition ? nullptr : &people_[position];
}

// Levels below currentHop are never looked at, and within a level everybody
// before the cursor is processed for good, so the cursor only moves forward
// and a whole crawl walks each level once.
Person* FriendNetwork::nextPerson() {
  if (currentHop_ >= hopCount_) return nullptr;
  for (auto level = levels_.lower_bound(currentHop_); level != levels_.end() && level->first < hopCount_;
       ++level) {
    Level& walk = level->second;
    while (walk.cursor < walk.positions.size() && !people_[walk.positions[walk.cursor]].unprocessed()) {
      ++walk.cursor;
    }
    if (walk.cursor < walk.positions.size()) {
      currentHop_ = level->first;
      return &people_[walk.positions[walk.cursor]];
    }
  }
  currentHop_ = hopCount_;
  return nullptr;
}

FriendNetwork::CrawlCursor FriendNetwork::crawlCursor() const {
  auto level = levels_.find(currentHop_);
  return {currentHop_, level == levels_.end() ? 0 : level->second.cursor};
}

Person* FriendNetwork::lookAhead(CrawlCursor* cursor, int32_t maxHops) {
  for (auto level = levels_.lower_bound(cursor->hops);
       level != levels_.end() && level->first <= maxHops && level->first < hopCount_; ++level) {
    const std::vector<size_t>& positions = level->second.positions;
    size_t index = level->first == cursor->hops ? cursor->index : 0;
    for (; index < positions.size(); ++index) {
      Person& person = people_[positions[index]];
      if (person.unprocessed()) {
        *cursor = {level->first, index + 1};
        return &person;
      }
    }
    // Only the cursor's own level may still grow behind its end.
    if (level->first == cursor->hops) cursor->index = index;
  }
  return nullptr;
}

void FriendNetwork::setDetails(Person& person, std::string_view name, std::optional<std::string_view> location) {
  person.name = name;
  if (location) person.location = *location;
}

void FriendNetwork::setSuspended(Person& person) { person.type = kSuspendedType; }

void FriendNetwork::setFriends(Person& person, std::vector<int32_t> friends) {
  person.friends = std::move(friends);
}

void FriendNetwork::markVisitedThisRun(Person& person) { person.visitedThisRun = true; }

void FriendNetwork::addDiscovered(int32_t id, int32_t hops) {
  Person person;
  person.id = id;
  person.hops = hops;
  addPerson(std::move(person));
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

FriendNetwork::Loader::~Loader() {
  if (!committed_) network_.people_.resize(first_);
}

void FriendNetwork::Loader::add(const PersonFields& fields) {
  Person& person = network_.people_.emplace_back();
  person.id = fields.id;
  person.type = fields.type;
  person.name = fields.name;
  person.location = fields.location;
  person.hops = fields.hops;
  person.friends.assign(fields.friends.begin(), fields.friends.end());
}

void FriendNetwork::Loader::commit() {
  committed_ = true;
  network_.currentHop_ = 0;
  network_.hopCount_ = 1;
  for (size_t position = first_; position < network_.people_.size(); ++position) {
    network_.indexPerson(position);
    network_.noteHops(network_.people_[position].hops);
  }
  if (network_.people_.size() - first_ > 1) network_.startId_ = network_.people_.front().id;
}
