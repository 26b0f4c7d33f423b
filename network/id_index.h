#ifndef QUORVALE_NETWORK_ID_INDEX_H_
#define QUORVALE_NETWORK_ID_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <memory>

// Positions by member id: a flat table with open addressing and linear
// probing, 8 bytes a slot, at most four fifths full. It grows by half when
// that would be passed, so it takes between 10 and 15 bytes an id, and
// about 11.5 right after reserve.
class IdIndex {
 public:
  // What find gives for an id that was never set; not a position to set.
  static constexpr uint32_t kNone = UINT32_MAX;

  IdIndex() = default;
  IdIndex(const IdIndex&) = delete;
  IdIndex& operator=(const IdIndex&) = delete;

  // The position last set for the id, or kNone.
  uint32_t find(int32_t id) const {
    if (capacity_ == 0) return kNone;
    for (size_t slot = home(id);; slot = slot + 1 == capacity_ ? 0 : slot + 1) {
      const Slot& entry = slots_[slot];
      if (entry.position == kNone || entry.id == id) return entry.position;
    }
  }

  // Asks the processor to bring in the slot where find(id) starts, for a
  // find soon after; changes nothing.
  void prefetch(int32_t id) const {
    if (capacity_ != 0) __builtin_prefetch(&slots_[home(id)]);
  }

  // Sets the id's position, replacing an earlier one. position < kNone.
  void set(int32_t id, uint32_t position);

  // Makes room for this many ids in all without growing again.
  void reserve(size_t count);

  size_t size() const { return size_; }

  // Forgets every id, and gives back the table's memory.
  void clear() {
    slots_.reset();
    capacity_ = 0;
    size_ = 0;
  }

 private:
  // One id and its position; kNone marks a free slot.
  struct Slot {
    int32_t id;
    uint32_t position;
  };

  // The slot where the search for the id starts: a multiplicative hash,
  // which is one to one on 32-bit ids, scaled to the capacity by its high
  // bits.
  size_t home(int32_t id) const {
    const uint64_t hash = uint64_t{static_cast<uint32_t>(id)} * 0x9e3779b97f4a7c15u;
    return static_cast<size_t>((static_cast<unsigned __int128>(hash) * capacity_) >> 64);
  }
  void rebuild(size_t capacity);

  std::unique_ptr<Slot[]> slots_;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

#endif  // QUORVALE_NETWORK_ID_INDEX_H_
