#ifndef QUORVALE_NETWORK_PERSON_H_
#define QUORVALE_NETWORK_PERSON_H_

#include <cstdint>
#include <string>
#include <vector>

// One member of the site and what the crawl has learnt about it.
struct Person {
  int32_t id = 0;
  std::string name = "Unknown";
  std::string location = "Unknown";
  std::vector<int32_t> friends;  // in the order the friends listing gives them
  int32_t hops = 0;              // friendship distance from the start person
  int32_t type = 0;              // 0 ordinary, 1 suspended; other values count as not suspended

  // Set when this run read the member's whole listing and it held no friend
  // id, so the member is not visited again. Held in memory only: the data
  // file does not carry it.
  bool listingReadEmpty = false;

  // The name is anything but exactly "Unknown".
  bool detailsKnown() const { return name != "Unknown"; }

  // Still to be visited by the crawl.
  bool unprocessed() const { return friends.empty() && type != 1 && !listingReadEmpty; }
};

#endif  // QUORVALE_NETWORK_PERSON_H_
