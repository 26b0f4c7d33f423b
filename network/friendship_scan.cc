#include "network/friendship_scan.h"

#include <algorithm>
#include <bit>

FriendshipScan::FriendshipScan(const FriendNetwork& network) : network_(network) {
  size_t entries = 0;
  size_t listedPeople = 0;
  for (const Person& person : network.people()) {
    const size_t count = network.friends(person).size();
    entries += count;
    if (count > 0) ++listedPeople;
  }
  sorted_.reserve(entries);
  listStarts_.reserve(listedPeople + 1);
  listed_.assign((network.people().size() + 63) / 64, 0);

  size_t position = 0;
  for (const Person& person : network.people()) {
    const auto friends = network.friends(person);
    if (!friends.empty()) {
      listed_[position / 64] |= uint64_t{1} << (position % 64);
      listStarts_.push_back(sorted_.size());
      sorted_.insert(sorted_.end(), friends.begin(), friends.end());
      std::sort(sorted_.end() - static_cast<std::ptrdiff_t>(friends.size()), sorted_.end());
    }
    if (network.findPosition(person.id) != position) shadowed_.emplace_back(person.id, position);
    ++position;
  }
  listStarts_.push_back(sorted_.size());
  listedBefore_.resize(listed_.size());
  size_t before = 0;
  for (size_t word = 0; word < listed_.size(); ++word) {
    listedBefore_[word] = before;
    before += static_cast<size_t>(std::popcount(listed_[word]));
  }
  std::sort(shadowed_.begin(), shadowed_.end());
}

std::pair<const int32_t*, const int32_t*> FriendshipScan::sortedList(size_t position) const {
  const uint64_t word = listed_[position / 64];
  const uint64_t bit = uint64_t{1} << (position % 64);
  if ((word & bit) == 0) return {nullptr, nullptr};
  const size_t rank = listedBefore_[position / 64] + static_cast<size_t>(std::popcount(word & (bit - 1)));
  return {sorted_.data() + listStarts_[rank], sorted_.data() + listStarts_[rank + 1]};
}

bool FriendshipScan::lists(size_t position, int32_t id) const {
  auto [begin, end] = sortedList(position);
  return std::binary_search(begin, end, id);
}

// indexed is the position that findPosition gives for the id.
bool FriendshipScan::earlierPersonLists(int32_t id, size_t indexed, size_t before, int32_t friendId) const {
  if (indexed != FriendNetwork::kNoPosition && indexed < before && lists(indexed, friendId)) return true;
  for (auto other = std::lower_bound(shadowed_.begin(), shadowed_.end(), std::pair<int32_t, size_t>(id, 0));
       other != shadowed_.end() && other->first == id && other->second < before; ++other) {
    if (lists(other->second, friendId)) return true;
  }
  return false;
}

bool FriendshipScan::metBefore(int32_t friendId, size_t friendPosition) {
  const Person& person = network_.people()[position_];
  if (listHasRepeats_ && !seenInList_.insert(friendId).second) return true;
  if (earlierPersonLists(friendId, friendPosition, position_, person.id)) return true;
  // Another record of the person's own id can only be an earlier one when
  // some id is held twice.
  return !shadowed_.empty() && earlierPersonLists(person.id, network_.findPosition(person.id), position_, friendId);
}

void FriendshipScan::enterPerson() {
  auto [begin, end] = sortedList(position_);
  listHasRepeats_ = std::adjacent_find(begin, end) != end;
  seenInList_.clear();
}

bool FriendshipScan::next(Friendship* friendship) {
  const auto& people = network_.people();
  for (; position_ < people.size(); ++position_, entry_ = 0, started_ = false) {
    const Person& person = people[position_];
    const auto friends = network_.friends(person);
    if (friends.empty()) continue;
    if (!started_) {
      enterPerson();
      started_ = true;
    }
    while (entry_ < friends.size()) {
      const int32_t friendId = friends[entry_++];
      const size_t friendPosition = network_.findPosition(friendId);
      if (!metBefore(friendId, friendPosition)) {
        *friendship = {&person, friendId,
                       friendPosition == FriendNetwork::kNoPosition ? nullptr : &people[friendPosition]};
        return true;
      }
    }
  }
  return false;
}
