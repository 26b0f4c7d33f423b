#include "network/id_index.h"

#include <algorithm>
#include <utility>

namespace {

constexpr size_t kSmallest = 16;

// The capacity at which count ids fill four fifths of the table.
size_t fullAt(size_t count) { return count + count / 4; }

}  // namespace

void IdIndex::set(int32_t id, uint32_t position) {
  if ((size_ + 1) * 5 > capacity_ * 4) rebuild(std::max({kSmallest, capacity_ + capacity_ / 2, fullAt(size_ + 1)}));
  for (size_t slot = home(id);; slot = slot + 1 == capacity_ ? 0 : slot + 1) {
    Slot& entry = slots_[slot];
    if (entry.position == kNone) {
      entry = {id, position};
      ++size_;
      return;
    }
    if (entry.id == id) {
      entry.position = position;
      return;
    }
  }
}

void IdIndex::reserve(size_t count) {
  // A tenth to spare over four fifths full: probes stay short.
  const size_t wanted = std::max(kSmallest, count + count * 3 / 7);
  if (fullAt(count) > capacity_) rebuild(wanted);
}

void IdIndex::rebuild(size_t capacity) {
  std::unique_ptr<Slot[]> old = std::move(slots_);
  const size_t oldCapacity = capacity_;
  slots_.reset(new Slot[capacity]);
  std::fill_n(slots_.get(), capacity, Slot{0, kNone});
  capacity_ = capacity;
  for (size_t i = 0; i < oldCapacity; ++i) {
    const Slot& entry = old[i];
    if (entry.position == kNone) continue;
    size_t slot = home(entry.id);
    while (slots_[slot].position != kNone) slot = slot + 1 == capacity_ ? 0 : slot + 1;
    slots_[slot] = entry;
  }
}
