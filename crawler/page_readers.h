#ifndef QUORVALE_CRAWLER_PAGE_READERS_H_
#define QUORVALE_CRAWLER_PAGE_READERS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "crawler/crawl_settings.h"
#include "web/page_fetcher.h"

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

// The cookies that carry the site's login: the member's email and password.
constexpr char kEmailCookie[] = "friendster_email";
constexpr char kPasswordCookie[] = "friendster_password";

// The addresses of a member's profile page, and of the listing page whose
// first entry is number start.
std::string profileUrl(const std::string& siteRoot, int32_t id);
std::string listingUrl(const std::string& siteRoot, int32_t id, int64_t start);

// Friends a listing page shows when more follow.
constexpr int kListingPageSize = 40;

// The listing's length as a listing page states it ("Showing 41 - 80 of 325
// friends"), or nothing when it states none. A hint of how far to ask ahead,
// never part of what the crawl reads.
std::optional<int64_t> statedListingLength(std::string_view page);

// Takes the answer to profileUrl. Returns false, with *failure filled in,
// when the site sent it on to its login page (an address of the site's own
// whose path holds "login"), no page arrived, the page is an error page
// (status 400 or above) or it holds no name.
bool takeProfile(const std::string& url, const FetchResult& fetched, ProfilePage* profile, PageFailure* failure);

// Reads a member's friends listing, 40 friends a page, from its pages handed
// over in order. The listing ends at a page of fewer than 40 markers, or at a
// page that gives no id the listing has not given already. It fails when a
// page could not be read, was redirected anywhere (the login page
// included), or the listing runs past maxFriends entries.
class ListingReader {
 public:
  ListingReader(int32_t id, int32_t maxFriends) : id_(id), maxFriends_(maxFriends) {}

  // What the listing needs after a page.
  enum class Step { kNextPage, kComplete, kFailed };

  // The start of the page to ask for next.
  int64_t nextStart() const { return start_; }

  // Takes the answer to listingUrl(root, id, nextStart()). A page holding
  // ids outside 32 bits says so in one line on errors; a complete listing
  // prints the friend count on console. With kFailed, *failure says why.
  Step take(const std::string& url, const FetchResult& fetched, const ConsoleSink& console, const ConsoleSink& errors,
            PageFailure* failure);

  // The ids read, in the listing's order.
  std::vector<int32_t>& friends() { return friends_; }
  const std::vector<int32_t>& friends() const { return friends_; }

 private:
  int32_t id_;
  int32_t maxFriends_;
  int64_t start_ = 0;
  std::vector<int32_t> friends_;
  std::unordered_set<int32_t> given_;
};

#endif  // QUORVALE_CRAWLER_PAGE_READERS_H_
