#include "network/friendship_scan.h"

#include <algorithm>
#include <bit>
#include <memory>

namespace {

// A group of about this many entries has a table of at most twice as many
// 8-byte slots: 512 KiB, inside a core's own cache. More groups than 1024
// are written at once than the processor keeps pages in reach of.
constexpr uint64_t kGroupEntries = uint64_t{1} << 15;
constexpr int kMostGroupBits = 10;
// A slice holds at most this many entries, or half of them, whichever is
// more: the marking then adds at most 8 bytes an entry, and 4 on networks
// of more than 2^27 entries.
constexpr uint64_t kSliceEntries = uint64_t{1} << 27;

// The unordered pair of the two ids as one value, mixed by an odd
// multiplier: one to one, so equal values mean equal pairs, and its high
// bits depend on every bit of both ids.
uint64_t pairValue(int32_t a, int32_t b) {
  const uint64_t x = static_cast<uint32_t>(a);
  const uint64_t y = static_cast<uint32_t>(b);
  const uint64_t pair = x < y ? (x << 32 | y) : (y << 32 | x);
  return pair * 0x9e3779b97f4a7c15u;
}

// The top bits of value; 0 for none.
uint64_t topBits(uint64_t value, int bits) { return bits == 0 ? 0 : value >> (64 - bits); }

// Calls visit(listerId, friendId) for every entry of every list, in order.
template <typename Visit>
void forEachEntry(const FriendNetwork& network, Visit visit) {
  for (const Person& person : network.people()) {
    const int32_t id = person.id;
    for (int32_t friendId : network.friends(person)) visit(id, friendId);
  }
}

// Keeps the first of each value of one group: values[i] becomes 1 when no
// earlier value of the group equals it, else 0. The values of a group share
// their top groupBits bits; the table is indexed by the bits below them.
// table has at least twice as many slots as the group has values, a power
// of two, all zero.
void keepFirsts(uint64_t* values, size_t count, int groupBits, uint64_t* table, int tableBits) {
  const uint64_t mask = (uint64_t{1} << tableBits) - 1;
  bool zeroSeen = false;  // 0 marks a free slot, so the value 0 is kept aside
  for (size_t i = 0; i < count; ++i) {
    const uint64_t value = values[i];
    if (value == 0) {
      values[i] = zeroSeen ? 0 : 1;
      zeroSeen = true;
      continue;
    }
    uint64_t slot = (value << groupBits) >> (64 - tableBits);
    while (table[slot] != 0 && table[slot] != value) slot = (slot + 1) & mask;
    values[i] = table[slot] == 0 ? 1 : 0;
    table[slot] = value;
  }
}

uint64_t countEntries(const FriendNetwork& network) {
  uint64_t entries = 0;
  for (const Person& person : network.people()) entries += network.friends(person).size();
  return entries;
}

}  // namespace

FriendshipScan::Layout FriendshipScan::defaultLayout(uint64_t entries) {
  Layout layout;
  while ((entries >> layout.sliceBits) > std::max(kSliceEntries, entries / 2)) ++layout.sliceBits;
  const uint64_t slice = entries >> layout.sliceBits;
  while (layout.groupBits < kMostGroupBits && (slice >> layout.groupBits) > kGroupEntries) ++layout.groupBits;
  return layout;
}

FriendshipScan::FriendshipScan(const FriendNetwork& network)
    : FriendshipScan(network, defaultLayout(countEntries(network))) {}

FriendshipScan::FriendshipScan(const FriendNetwork& network, Layout layout)
    : network_(network), entries_(countEntries(network)), person_(network.people().begin()) {
  first_.assign((entries_ + 63) / 64, 0);
  markFirstNamings(layout);
}

void FriendshipScan::markFirstNamings(Layout layout) {
  const int bits = layout.sliceBits + layout.groupBits;
  const size_t groups = size_t{1} << layout.groupBits;

  // The entries of every group of every slice.
  std::vector<uint64_t> counts(size_t{1} << bits, 0);
  forEachEntry(network_, [&](int32_t id, int32_t friendId) { ++counts[topBits(pairValue(id, friendId), bits)]; });

  uint64_t largestSlice = 0;
  uint64_t largestGroup = 0;
  for (size_t slice = 0; slice < (size_t{1} << layout.sliceBits); ++slice) {
    uint64_t total = 0;
    for (size_t group = 0; group < groups; ++group) {
      total += counts[slice * groups + group];
      largestGroup = std::max(largestGroup, counts[slice * groups + group]);
    }
    largestSlice = std::max(largestSlice, total);
  }
  if (largestSlice == 0) return;
  std::unique_ptr<uint64_t[]> values(new uint64_t[largestSlice]);
  const int tableBits = std::max(1, static_cast<int>(std::bit_width(largestGroup * 2 - 1)));
  std::vector<uint64_t> table(size_t{1} << tableBits);
  std::vector<uint64_t> cursors(groups);

  for (size_t slice = 0; slice < (size_t{1} << layout.sliceBits); ++slice) {
    const uint64_t* sliceCounts = counts.data() + slice * groups;
    // Each group's values in the order of their entries.
    auto startCursors = [&] {
      uint64_t start = 0;
      for (size_t group = 0; group < groups; ++group) {
        cursors[group] = start;
        start += sliceCounts[group];
      }
    };
    startCursors();
    forEachEntry(network_, [&](int32_t id, int32_t friendId) {
      const uint64_t value = pairValue(id, friendId);
      const uint64_t at = topBits(value, bits);
      if ((at >> layout.groupBits) == slice) values[cursors[at & (groups - 1)]++] = value;
    });
    uint64_t start = 0;
    for (size_t group = 0; group < groups; ++group) {
      const uint64_t count = sliceCounts[group];
      if (count == 0) continue;
      const int groupTableBits = std::max(1, static_cast<int>(std::bit_width(count * 2 - 1)));
      std::fill_n(table.begin(), size_t{1} << groupTableBits, 0);
      keepFirsts(values.get() + start, count, bits, table.data(), groupTableBits);
      start += count;
    }
    // Back to the entries, whose groups are met in the same order again.
    startCursors();
    // The bits of a word are gathered without a branch on each, as the
    // outcome of an entry is anybody's guess.
    uint64_t entry = 0;
    uint64_t word = 0;
    forEachEntry(network_, [&](int32_t id, int32_t friendId) {
      const uint64_t at = topBits(pairValue(id, friendId), bits);
      const bool inSlice = (at >> layout.groupBits) == slice;
      uint64_t& cursor = cursors[at & (groups - 1)];
      const uint64_t kept = inSlice ? values[cursor] : 0;
      cursor += inSlice;
      word |= kept << (entry % 64);
      if (++entry % 64 == 0) {
        first_[entry / 64 - 1] |= word;
        word = 0;
      }
    });
    if (entry % 64 != 0) first_[entry / 64] |= word;
  }
}

bool FriendshipScan::next(Friendship* friendship) {
  const auto end = network_.people().end();
  for (; person_ != end; ++person_, entry_ = 0) {
    const auto friends = network_.friends(*person_);
    while (entry_ < friends.size()) {
      const uint64_t index = index_++;
      const int32_t friendId = friends[entry_++];
      if (first_[index / 64] >> (index % 64) & 1) {
        *friendship = {&*person_, friendId};
        return true;
      }
    }
  }
  return false;
}
