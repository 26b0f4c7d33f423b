#ifndef QUORVALE_NETWORK_PERSON_H_
#define QUORVALE_NETWORK_PERSON_H_

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "network/text_store.h"

// The account type of a suspended member; every other value counts as not
// suspended.
inline constexpr int32_t kSuspendedType = 1;

// The hop level of the friends first found in the listing of a person at
// this level. The largest level is its own successor, so that levels never
// wrap round to negative ones.
inline int32_t nextHopLevel(int32_t hops) { return hops == std::numeric_limits<int32_t>::max() ? hops : hops + 1; }

// One member of the site and what the crawl has learnt about it, in 32
// bytes. The name, the location and the friend list are held by the
// network that owns the person: read them through FriendNetwork::name,
// location and friends, and change them through its set... operations.
//
// A person lives in its network and is neither copied nor moved.
struct Person {
  int32_t id = 0;
  int32_t hops = 0;  // friendship distance from the start person
  int32_t type = 0;  // 0 ordinary, kSuspendedType, or another value read from a file

  Person() = default;
  Person(const Person&) = delete;
  Person& operator=(const Person&) = delete;

  // The name is anything but exactly "Unknown".
  bool detailsKnown() const { return text_ != kUnknownRecord && TextStore::name(text_) != kUnknown; }

  bool suspended() const { return type == kSuspendedType; }

  // The profile page was read: it gave the details, or showed the account
  // suspended. The exports call this "visited".
  bool profileRead() const { return detailsKnown() || suspended(); }

  // Still to be visited by the crawl.
  bool unprocessed() const { return friendCount_ == 0 && !suspended() && !visitedThisRun_; }

 private:
  friend class FriendNetwork;

  // Friend lists come from a data file, whose counts are at most INT32_MAX,
  // or from a listing, which the network limits to the same.
  uint32_t friendCount_ : 31 = 0;
  // Set when this run has visited the member and will not visit it again:
  // its whole listing held no friend id, or its page could not be read and
  // the crawl went past it. Held in memory only: the data file does not
  // carry it.
  uint32_t visitedThisRun_ : 1 = 0;
  const char* text_ = kUnknownRecord;  // a record of the network's TextStore
  const int32_t* friends_ = nullptr;   // friendCount_ ids in the network's arena
};

static_assert(sizeof(Person) <= 32, "a person takes at most 32 bytes");

// A whole person's fields, as views of the caller's data, for adding a
// complete record at once.
struct PersonFields {
  int32_t id = 0;
  int32_t type = 0;
  std::string_view name = kUnknown;
  std::string_view location = kUnknown;
  int32_t hops = 0;
  std::span<const int32_t> friends = {};
};

#endif  // QUORVALE_NETWORK_PERSON_H_
