#ifndef QUORVALE_NETWORK_PERSON_H_
#define QUORVALE_NETWORK_PERSON_H_

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The name and the location of a member until its profile page is read.
inline constexpr std::string_view kUnknown = "Unknown";

// The account type of a suspended member; every other value counts as not
// suspended.
inline constexpr int32_t kSuspendedType = 1;

// The hop level of the friends first found in the listing of a person at
// this level. The largest level is its own successor, so that levels never
// wrap round to negative ones.
inline int32_t nextHopLevel(int32_t hops) {
  return hops == std::numeric_limits<int32_t>::max() ? hops : hops + 1;
}

// One member of the site and what the crawl has learnt about it.
struct Person {
  int32_t id = 0;
  std::string name = std::string(kUnknown);
  std::string location = std::string(kUnknown);
  std::vector<int32_t> friends;  // in the order the friends listing gives them
  int32_t hops = 0;              // friendship distance from the start person
  int32_t type = 0;              // 0 ordinary, kSuspendedType, or another value read from a file

  // Set when this run has visited the member and will not visit it again:
  // its whole listing held no friend id, or its page could not be read and
  // the crawl went past it. Held in memory only: the data file does not
  // carry it.
  bool visitedThisRun = false;

  // The name is anything but exactly "Unknown".
  bool detailsKnown() const { return name != kUnknown; }

  bool suspended() const { return type == kSuspendedType; }

  // Still to be visited by the crawl.
  bool unprocessed() const { return friends.empty() && !suspended() && !visitedThisRun; }
};

// A whole person's fields, as views of the caller's data, for adding a
// complete record at once.
struct PersonFields {
  int32_t id = 0;
  int32_t type = 0;
  std::string_view name = kUnknown;
  std::string_view location = kUnknown;
  int32_t hops = 0;
  std::span<const int32_t> friends;
};

#endif  // QUORVALE_NETWORK_PERSON_H_
