#ifndef QUORVALE_STORAGE_DRAWN_FRIENDSHIPS_H_
#define QUORVALE_STORAGE_DRAWN_FRIENDSHIPS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "network/friend_network.h"
#include "network/friendship_scan.h"
#include "storage/text_chunk.h"

// The friendships that the graph exports draw, in the order in which the
// friend lists first name them: those whose two ids both lead to a person
// (the one findPerson yields) within maxhops. Counts every friendship on
// the way, drawn or not.
//
// The text of the drawn friendships is made a run of friend lists at a
// time, on a few threads, and written in order by the calling thread (see
// writeInOrder). Within a run the friend ids are looked up a batch at a
// time, so that the look-ups, each far from the last in memory, overlap.
//
// The network must not change while this is in use.
class DrawnFriendships {
 public:
  DrawnFriendships(const FriendNetwork& network, int32_t maxhops);
  // With the scan's layout and a number of threads of one's own (tests).
  DrawnFriendships(const FriendNetwork& network, int32_t maxhops, FriendshipScan::Layout layout, int threads,
                   uint64_t runEntries);

  // Appends the text of one drawn friendship, the person of the lower id
  // first; called on any of the threads.
  using Format = std::function<void(TextChunk& out, const Person& low, const Person& high)>;
  // Writes the text of the next friendships; called on the calling thread.
  using Write = std::function<void(std::string_view text)>;

  // Formats every drawn friendship and writes their texts in order.
  // Called once.
  void writeAll(const Format& format, const Write& write);

  // Every friendship of the network, and the drawn ones, once writeAll is
  // done.
  size_t met() const { return met_; }
  size_t drawn() const { return drawn_; }

  // The threads that make the texts.
  int threads() const { return threads_; }

  // A person of the network within maxhops, to be drawn; null when the
  // person is null or farther out.
  const Person* withinReach(const Person* person) const {
    return person != nullptr && person->hops <= maxhops_ ? person : nullptr;
  }

  // Whether the person at this position of the network's people is a node
  // of the graph: the one that findPerson yields for its id, within reach.
  bool drawsNode(size_t position) const {
    const Person& person = network_.people()[position];
    return network_.findPosition(person.id) == position && withinReach(&person) != nullptr;
  }

 private:
  class RunWalk;

  const FriendNetwork& network_;
  const int32_t maxhops_;
  const int threads_;
  const uint64_t runEntries_;
  FriendshipScan scan_;
  size_t met_ = 0;
  size_t drawn_ = 0;
};

#endif  // QUORVALE_STORAGE_DRAWN_FRIENDSHIPS_H_
