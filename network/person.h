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

  // Set when this run has visited the member and will not visit it again:
  // its whole listing held no friend id, or its page could not be read and
  // the crawl went past it. Held in memory only: the data file does not
  // carry it.
  bool visitedThisRun = false;

  // The name is anything but exactly "Unknown".
  bool detailsKnown() const { return name != "Unknown"; }

  // Still to be visited by the crawl.
  bool unprocessed() const { return friends.empty() && type != 1 && !visitedThisRun; }
};

#endif  // QUORVALE_NETWORK_PERSON_H_
