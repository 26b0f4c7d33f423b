#ifndef QUORVALE_NETWORK_FRIENDSHIP_SCAN_H_
#define QUORVALE_NETWORK_FRIENDSHIP_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "network/friend_network.h"

// Walks the distinct friendships of a network once each: every unordered
// pair of member ids that some friend list holds, in the order in which the
// friend lists, taken in the order of people(), first name it.
//
// The constructor marks, with one bit a friend entry, the entries that name
// their pair first; next then walks the lists and gives the marked entries.
// The marking reads the friend lists in order, a few times over, and never
// looks an id up: every entry's pair goes, mixed into a 64-bit value that
// stands for it alone, to a group chosen by that value, in the order of the
// entries; a group, small enough for the processor's cache, then keeps the
// first of each value in a table. Groups are made for one slice of the
// values at a time, which bounds the memory the marking takes above the
// bits to 8 bytes a friend entry of one slice.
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

  explicit FriendshipScan(const FriendNetwork& network);
  FriendshipScan(const FriendNetwork& network, Layout layout);

  // The next friendship; false when all have been given.
  bool next(Friendship* friendship);

 private:
  void markFirstNamings(Layout layout);

  const FriendNetwork& network_;
  const uint64_t entries_;
  std::vector<uint64_t> first_;  // bit e % 64 of word e / 64: entry e names its pair first

  // Where next has got to: a person, an entry of its list, and the entry's
  // number among all entries.
  std::deque<Person>::const_iterator person_;
  size_t entry_ = 0;
  uint64_t index_ = 0;
};

#endif  // QUORVALE_NETWORK_FRIENDSHIP_SCAN_H_
