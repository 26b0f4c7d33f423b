#include "network/friendship_scan.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <memory>
#include <new>
#include <numeric>
#include <thread>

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

// Calls visit(listerId, friendId) for every entry of the run's lists, in
// order.
template <typename Visit>
void forEachEntry(const FriendNetwork& network, const FriendshipScan::Run& run, Visit visit) {
  const auto end = network.people().begin() + static_cast<std::ptrdiff_t>(run.endPerson);
  for (auto person = network.people().begin() + static_cast<std::ptrdiff_t>(run.firstPerson); person != end; ++person) {
    const int32_t id = person->id;
    for (int32_t friendId : network.friends(*person)) visit(id, friendId);
  }
}

// Calls work(i) for every i below count, each on a thread of its own but
// the last, which the caller runs; returns when all are done.
template <typename Work>
void inParallel(size_t count, Work work) {
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (size_t i = 0; i + 1 < count; ++i) threads.emplace_back(work, i);
  if (count > 0) work(count - 1);
  for (std::thread& thread : threads) thread.join();
}

// Keeps the first of each value of one group: byte i of the group's memory
// becomes 1 when no earlier value of the group equals values[i], else 0.
// Byte i lies in the value i / 8, which has been read by then. The values of
// a group share their top groupBits bits; the table is indexed by the bits
// below them. table has at least twice as many slots as the group has
// values, a power of two, all zero.
void keepFirsts(uint64_t* values, size_t count, int groupBits, uint64_t* table, int tableBits) {
  auto* kept = reinterpret_cast<unsigned char*>(values);
  const uint64_t mask = (uint64_t{1} << tableBits) - 1;
  bool zeroSeen = false;  // 0 marks a free slot, so the value 0 is kept aside
  for (size_t i = 0; i < count; ++i) {
    const uint64_t value = values[i];
    if (value == 0) {
      kept[i] = zeroSeen ? 0 : 1;
      zeroSeen = true;
      continue;
    }
    uint64_t slot = (value << groupBits) >> (64 - tableBits);
    while (table[slot] != 0 && table[slot] != value) slot = (slot + 1) & mask;
    kept[i] = table[slot] == 0 ? 1 : 0;
    table[slot] = value;
  }
}

// Memory that std::free gives back.
struct Free {
  void operator()(uint64_t* memory) const { std::free(memory); }
};

// Room for count values, backed by huge pages where the system has them, so
// that the threads' first writes fault its pages in 512 times fewer at a
// time.
std::unique_ptr<uint64_t[], Free> hugePageArray(uint64_t count) {
  constexpr size_t kHugePage = size_t{2} << 20;
  if (count * sizeof(uint64_t) < kHugePage) {
    // Less than one huge page: one would only cost its clearing.
    auto* memory = static_cast<uint64_t*>(std::malloc(std::max<size_t>(1, count * sizeof(uint64_t))));
    if (memory == nullptr) throw std::bad_alloc();
    return std::unique_ptr<uint64_t[], Free>(memory);
  }
  const size_t bytes = (count * sizeof(uint64_t) + kHugePage - 1) / kHugePage * kHugePage;
  auto* memory = static_cast<uint64_t*>(std::aligned_alloc(kHugePage, bytes));
  if (memory == nullptr) throw std::bad_alloc();
  madvise(memory, bytes, MADV_HUGEPAGE);  // only a hint: without it the pages are small
  return std::unique_ptr<uint64_t[], Free>(memory);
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

int FriendshipScan::defaultThreads(uint64_t entries) {
  // Fewer entries than this a thread are not worth starting it for.
  constexpr uint64_t kLeastEntries = uint64_t{1} << 16;
  const uint64_t cores = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  return static_cast<int>(std::clamp<uint64_t>(entries / kLeastEntries, 1, cores));
}

FriendshipScan::FriendshipScan(const FriendNetwork& network)
    : FriendshipScan(network, defaultLayout(countEntries(network)), defaultThreads(countEntries(network))) {}

FriendshipScan::FriendshipScan(const FriendNetwork& network, Layout layout, int threads)
    : network_(network), entries_(countEntries(network)) {
  first_.assign((entries_ + 63) / 64, 0);
  markFirstNamings(layout, threads);
}

std::vector<FriendshipScan::Run> FriendshipScan::runs(uint64_t entriesEach) const {
  std::vector<Run> runs;
  Run run;
  uint64_t entries = 0;
  for (const Person& person : network_.people()) {
    entries += network_.friends(person).size();
    ++run.endPerson;
    if (entries - run.firstEntry >= entriesEach) {
      runs.push_back(run);
      run = {run.endPerson, run.endPerson, entries};
    }
  }
  // The people after the last entry join the run before them: a run of
  // no entries would only cost its part a thread.
  if (run.endPerson > run.firstPerson) {
    if (entries == run.firstEntry && !runs.empty()) {
      runs.back().endPerson = run.endPerson;
    } else {
      runs.push_back(run);
    }
  }
  return runs;
}

void FriendshipScan::markFirstNamings(Layout layout, int threads) {
  const int bits = layout.sliceBits + layout.groupBits;
  const size_t slices = size_t{1} << layout.sliceBits;
  const size_t groups = size_t{1} << layout.groupBits;
  const size_t buckets = size_t{1} << bits;  // a group of a slice

  // The lists in as many parts as threads, each part's entries counted by
  // bucket.
  if (entries_ == 0) return;
  const uint64_t parts = static_cast<uint64_t>(std::max(threads, 1));
  const std::vector<Run> part = runs((entries_ + parts - 1) / parts);
  std::vector<std::vector<uint64_t>> counts(part.size());
  inParallel(part.size(), [&](size_t p) {
    counts[p].assign(buckets, 0);
    forEachEntry(network_, part[p],
                 [&](int32_t id, int32_t friendId) { ++counts[p][topBits(pairValue(id, friendId), bits)]; });
  });
  std::vector<uint64_t> total(buckets, 0);
  for (const auto& partCounts : counts) {
    for (size_t bucket = 0; bucket < buckets; ++bucket) total[bucket] += partCounts[bucket];
  }
  uint64_t largestSlice = 0;
  for (size_t slice = 0; slice < slices; ++slice) {
    largestSlice = std::max(largestSlice, std::accumulate(total.begin() + slice * groups,
                                                          total.begin() + (slice + 1) * groups, uint64_t{0}));
  }
  const auto values = hugePageArray(largestSlice);

  // Where each part's values of each group of one slice start: a group's
  // values are its parts' in the order of the parts, so in entry order.
  std::vector<uint64_t> groupStart(groups + 1);
  std::vector<uint64_t> partStart(part.size() * groups);
  for (size_t slice = 0; slice < slices; ++slice) {
    uint64_t start = 0;
    for (size_t group = 0; group < groups; ++group) {
      groupStart[group] = start;
      for (size_t p = 0; p < part.size(); ++p) {
        partStart[p * groups + group] = start;
        start += counts[p][slice * groups + group];
      }
    }
    groupStart[groups] = start;
    if (start == 0) continue;

    inParallel(part.size(), [&](size_t p) {
      std::vector<uint64_t> cursors(partStart.begin() + p * groups, partStart.begin() + (p + 1) * groups);
      forEachEntry(network_, part[p], [&](int32_t id, int32_t friendId) {
        const uint64_t value = pairValue(id, friendId);
        const uint64_t at = topBits(value, bits);
        if ((at >> layout.groupBits) == slice) values[cursors[at & (groups - 1)]++] = value;
      });
    });

    // The groups, taken in turn by the threads, each with a table of its
    // own.
    std::atomic<size_t> nextGroup{0};
    inParallel(part.size(), [&](size_t) {
      std::vector<uint64_t> table;
      for (size_t group; (group = nextGroup.fetch_add(1)) < groups;) {
        const uint64_t count = groupStart[group + 1] - groupStart[group];
        if (count == 0) continue;
        const int tableBits = std::max(1, static_cast<int>(std::bit_width(count * 2 - 1)));
        if (table.size() < (size_t{1} << tableBits)) table.resize(size_t{1} << tableBits);
        std::fill_n(table.begin(), size_t{1} << tableBits, 0);
        keepFirsts(values.get() + groupStart[group], count, bits, table.data(), tableBits);
      }
    });

    // Back to the entries, whose groups are met in the same order again.
    // The bits of a word are gathered without a branch on each, as the
    // outcome of an entry is anybody's guess; a word that two parts share
    // is written by both, so every word is added to atomically.
    inParallel(part.size(), [&](size_t p) {
      // Each group's bytes from keepFirsts, from this part's first.
      std::vector<const unsigned char*> cursors(groups);
      for (size_t group = 0; group < groups; ++group) {
        cursors[group] = reinterpret_cast<const unsigned char*>(values.get() + groupStart[group]) +
                         (partStart[p * groups + group] - groupStart[group]);
      }
      uint64_t entry = part[p].firstEntry;
      uint64_t word = 0;
      auto addWord = [&](uint64_t at) {
        if (word != 0) std::atomic_ref<uint64_t>(first_[at]).fetch_or(word, std::memory_order_relaxed);
        word = 0;
      };
      forEachEntry(network_, part[p], [&](int32_t id, int32_t friendId) {
        const uint64_t at = topBits(pairValue(id, friendId), bits);
        const bool inSlice = (at >> layout.groupBits) == slice;
        const unsigned char*& cursor = cursors[at & (groups - 1)];
        const uint64_t kept = inSlice ? *cursor : 0;
        cursor += inSlice;
        word |= kept << (entry % 64);
        if (++entry % 64 == 0) addWord(entry / 64 - 1);
      });
      if (entry % 64 != 0) addWord(entry / 64);
    });
  }
}

FriendshipScan::Walker::Walker(const FriendshipScan& scan, const Run& run)
    : network_(scan.network_),
      first_(scan.first_),
      person_(scan.network_.people().begin() + static_cast<std::ptrdiff_t>(run.firstPerson)),
      end_(scan.network_.people().begin() + static_cast<std::ptrdiff_t>(run.endPerson)),
      index_(run.firstEntry) {}

bool FriendshipScan::Walker::next(Friendship* friendship) {
  for (; person_ != end_; ++person_, entry_ = 0) {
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
