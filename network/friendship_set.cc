#include "network/friendship_set.h"

#include <utility>

namespace {

constexpr size_t kInitialSlots = 1024;

// Spreads the bits of a key over the whole word (the finaliser of
// MurmurHash3), so that the low bits pick a slot well.
uint64_t mix(uint64_t key) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdULL;
  key ^= key >> 33;
  key *= 0xc4ceb9fe1a85ec53ULL;
  key ^= key >> 33;
  return key;
}

}  // namespace

FriendshipSet::FriendshipSet() : slots_(kInitialSlots, kFree) {}

// Linear probing: the slot that holds the key, or the free one where it
// belongs.
size_t FriendshipSet::slotOf(uint64_t key) const {
  const size_t mask = slots_.size() - 1;
  size_t slot = mix(key) & mask;
  while (slots_[slot] != key && slots_[slot] != kFree) slot = (slot + 1) & mask;
  return slot;
}

void FriendshipSet::prefetch(int32_t a, int32_t b) const {
  __builtin_prefetch(&slots_[mix(key(a, b)) & (slots_.size() - 1)]);
}

bool FriendshipSet::insert(int32_t a, int32_t b) {
  const uint64_t wanted = key(a, b);
  size_t slot = slotOf(wanted);
  if (slots_[slot] == wanted) return false;
  slots_[slot] = wanted;
  ++size_;
  // Kept at most three quarters full.
  if (size_ * 4 > slots_.size() * 3) grow();
  return true;
}

void FriendshipSet::grow() {
  std::vector<uint64_t> old(slots_.size() * 2, kFree);
  std::swap(old, slots_);
  for (uint64_t key : old) {
    if (key != kFree) slots_[slotOf(key)] = key;
  }
}
