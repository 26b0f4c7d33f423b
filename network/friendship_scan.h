#ifndef QUORVALE_NETWORK_FRIENDSHIP_SCAN_H_
#define QUORVALE_NETWORK_FRIENDSHIP_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "network/friend_network.h"

// The distinct friendships of a network, each once: every unordered pair of
// member ids that some friend list holds, where the friend lists, taken in
// the order of people(), first name it.
//
// The constructor marks, with one bit a friend entry, the entries that name
// their pair first; a Walker then walks a run of the lists and gives the
// marked entries. The marking reads the friend lists in order, a few times
// over, and never looks an id up: every entry's pair goes, mixed into a
// 64-bit value that stands for it alone, to a group chosen by that value, in
// the order of the entries; a group, small enough for the processor's cache,
// then keeps the first of each value in a table. Groups are made for one
// slice of the values at a time, which bounds the memory the marking takes
// above the bits to 8 bytes a friend entry of one slice. Each pass shares
// its lists, or its groups, among a few threads.
//
// The network must not change while the scan is in use.
class FriendshipScan {
 public:
  // One friendship: the person whose list names it first, and the friend id.
  struct Friendship {
    const Person* lister;
    int32_t friendId;
  };

  // How the marking divides the entries: 2^sliceBits slices, each in
  // 2^groupBits groups. The default layout fits the number of entries;
  // tests choose others to reach every path.
  struct Layout {
    int sliceBits = 0;
    int groupBits = 0;
  };
  static Layout defaultLayout(uint64_t entries);

  // The threads a scan of this many friend entries and its users take by
  // default: one for every 65,536 entries, at most the processor's cores and
  // at most 8.
  static int defaultThreads(uint64_t entries);

  // The people from position firstPerson to endPerson - 1, whose lists
  // start at entry firstEntry of all entries.
  struct Run {
    size_t firstPerson = 0;
    size_t endPerson = 0;
    uint64_t firstEntry = 0;
  };

  // Gives the marked entries of one run, in order.
  class Walker {
   public:
    Walker(const FriendshipScan& scan, const Run& run);
    // The next friendship; false when the run has no more.
    bool next(Friendship* friendship);

   private:
    const FriendNetwork& network_;
    const std::vector<uint64_t>& first_;
    // Where the walk has got to: a person, an entry of its list, and the
    // entry's number among all entries.
    std::deque<Person>::const_iterator person_;
    const std::deque<Person>::const_iterator end_;
    size_t entry_ = 0;
    uint64_t index_;
  };

  explicit FriendshipScan(const FriendNetwork& network);
  // With the lists marked in this many parts, each on a thread.
  FriendshipScan(const FriendNetwork& network, Layout layout, int threads);

  // The people in runs of consecutive positions, each of the fewest people
  // that hold at least entriesEach friend entries (the last one of fewer,
  // and the people after the last entry with it), in order. No run is
  // empty, and only a lone run holds no entry; no people, no runs.
  std::vector<Run> runs(uint64_t entriesEach) const;

 private:
  void markFirstNamings(Layout layout, int threads);

  const FriendNetwork& network_;
  const uint64_t entries_;
  std::vector<uint64_t> first_;  // bit e % 64 of word e / 64: entry e names its pair first
};

#endif  // QUORVALE_NETWORK_FRIENDSHIP_SCAN_H_
