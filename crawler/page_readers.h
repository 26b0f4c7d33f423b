#ifndef QUORVALE_CRAWLER_PAGE_READERS_H_
#define QUORVALE_CRAWLER_PAGE_READERS_H_

#include <cstdint>
#include <optional>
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

// What was taken from one profile page.
struct ProfilePage {
  ProfileRead read = ProfileRead::kNoName;
  std::string name;                     // with kRead
  std::optional<std::string> location;  // with kRead, when the page has the marker
};

// Reads a profile page's text. Takes time linear in the page's size.
ProfilePage readProfilePage(const std::string& page);

// What one friends listing page held.
struct FriendsPage {
  int markers = 0;     // friend markers on the page, the 40-a-page rule counts these
  int outOfRange = 0;  // markers whose number lies outside 32 bits, left out of the ids
};

// Appends the id behind every friend marker of a listing page to *friends.
// The text after a marker converts by the atoi rules within its line (white
// space, an optional sign, digits; no digits gives 0), but a number outside
// the signed 32-bit range is left out rather than wrapped into another
// member's id. Takes time linear in the page's size.
FriendsPage readFriendsPage(const std::string& page, std::vector<int32_t>* friends);

// Reads the member's profile page. Returns false,
// with *failure filled in, when no page arrived, the page is an error page
// (status 400 or above) or it holds no name.
bool fetchDetails(const Person& person, const CrawlSettings& settings, ProfilePage* profile,
                  PageFailure* failure);

// Reads the member's whole friends listing, 40 friends a page, into
// *friends (replacing what it held), and prints the friend count. The
// listing ends at a page of fewer than 40 markers, or at a page that gives
// no id the listing has not given already. Returns false, with *failure
// filled in, when a listing page could not be read or the listing runs past
// settings.maxFriends entries.
bool fetchFriends(const Person& person, const CrawlSettings& settings, std::vector<int32_t>* friends,
                  PageFailure* failure);

#endif  // QUORVALE_CRAWLER_PAGE_READERS_H_
