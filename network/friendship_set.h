#ifndef QUORVALE_NETWORK_FRIENDSHIP_SET_H_
#define QUORVALE_NETWORK_FRIENDSHIP_SET_H_

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// The distinct friendships met so far: unordered pairs of member ids, held
// as (low, high) packed into one 64-bit key, in an open-addressing hash
// table that grows as pairs arrive.
class FriendshipSet {
 public:
  FriendshipSet();

  // Adds the friendship of a and b, in either order. False when it was
  // there already.
  bool insert(int32_t a, int32_t b);

  // Starts loading the slot where the friendship of a and b belongs, so
  // that an insert soon after finds it in the cache. Changes nothing.
  void prefetch(int32_t a, int32_t b) const;

  size_t size() const { return size_; }

 private:
  // (low 1, high 0) marks a free slot: no friendship has low above high.
  static constexpr uint64_t kFree = uint64_t{1} << 32;

  static uint64_t key(int32_t a, int32_t b) {
    if (a > b) std::swap(a, b);
    return uint64_t{static_cast<uint32_t>(a)} << 32 | static_cast<uint32_t>(b);
  }
  size_t slotOf(uint64_t key) const;
  void grow();

  std::vector<uint64_t> slots_;  // a power of two of them
  size_t size_ = 0;
};

#endif  // QUORVALE_NETWORK_FRIENDSHIP_SET_H_
