#ifndef QUORVALE_CRAWLER_PAGE_READERS_H_
#define QUORVALE_CRAWLER_PAGE_READERS_H_

#include <string>
#include <vector>

#include "crawler/crawl_settings.h"
#include "network/person.h"

// What a profile page shows.
enum class ProfileRead {
  kNoName,     // not a profile: the name marker is missing
  kSuspended,  // the account is suspended
  kRead,       // name, and location when the page has one, were taken
};

// Reads a profile page's text into the person: type 1 when suspended,
// else name and (when the page has the marker) location.
ProfileRead readProfilePage(const std::string& page, Person* person);

// Appends the id behind every friend marker of a listing page to *friends
// and returns how many markers the page held.
int readFriendsPage(const std::string& page, std::vector<int32_t>* friends);

// Reads the member's profile page into name, location and type (1 when the
// account is suspended) and prints the person line. Returns false, with the
// person unchanged and *failure filled in, when no page arrived, the page is
// an error page (status 400 or above) or it holds no name.
bool fetchDetails(Person& person, const CrawlSettings& settings, PageFailure* failure);

// Reads the member's whole friends listing, 40 friends a page, appending
// every friend id to friends, and prints the friend count. Returns false,
// with friends put back as it was and *failure filled in, when a listing
// page could not be read.
bool fetchFriends(Person& person, const CrawlSettings& settings, PageFailure* failure);

#endif  // QUORVALE_CRAWLER_PAGE_READERS_H_
