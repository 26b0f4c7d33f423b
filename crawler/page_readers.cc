#include "crawler/page_readers.h"

#include <string>
#include <unordered_set>

#include "crawler/text_helpers.h"

namespace {

constexpr char kSuspendedMarker[] = "<div class=\"heading\">Account Suspended";
constexpr char kNameMarker[] = "Friendster - ";
constexpr char kLocationMarker[] = "Location:";
constexpr char kFriendMarker[] = "class=friend href=\"/user.jsp?id=";
constexpr size_t kNameMarkerLength = sizeof kNameMarker - 1;
constexpr size_t kFriendMarkerLength = sizeof kFriendMarker - 1;
constexpr int kFriendsPerPage = 40;

// Why an answer gives no page to read, or nullopt when it gives one: no page
// arrived, or the site answered with an error status.
std::optional<PageFailure> unusable(const std::string& url, const FetchResult& fetched) {
  if (fetched.page.empty()) {
    std::string reason = fetched.error;
    if (reason.empty()) reason = "status " + std::to_string(fetched.status) + " with an empty page";
    return PageFailure{url, reason};
  }
  if (fetched.status >= 400) return PageFailure{url, "status " + std::to_string(fetched.status)};
  return std::nullopt;
}

}  // namespace

ProfilePage readProfilePage(const std::string& page) {
  ProfilePage profile;
  if (page.find(kSuspendedMarker) != std::string::npos) {
    profile.read = ProfileRead::kSuspended;
    return profile;
  }
  size_t nameAt = page.find(kNameMarker);
  if (nameAt == std::string::npos) return profile;
  profile.read = ProfileRead::kRead;
  readLineAt(page, nameAt + kNameMarkerLength, &profile.name);

  size_t locationAt = page.find(kLocationMarker);
  if (locationAt != std::string::npos) {
    skipLine(page, &locationAt);
    skipLine(page, &locationAt);
    std::string location;
    readLineAt(page, locationAt, &location);
    trimLeft(&location);
    trimRight(&location);
    profile.location = std::move(location);
  }
  return profile;
}

FriendsPage readFriendsPage(const std::string& page, std::vector<int32_t>* friends) {
  FriendsPage read;
  for (size_t at = page.find(kFriendMarker); at != std::string::npos;
       at = page.find(kFriendMarker, at + kFriendMarkerLength)) {
    ++read.markers;
    // Reads in place: the number ends at the first byte that is no digit,
    // so no marker is passed over and the page is read once.
    std::optional<int32_t> id = lineNumberAt(page, at + kFriendMarkerLength);
    if (id) {
      friends->push_back(*id);
    } else {
      ++read.outOfRange;
    }
  }
  return read;
}

std::string profileUrl(const std::string& siteRoot, int32_t id) {
  std::string url;
  formatString(&url, "%s/user.jsp?id=%d", siteRoot.c_str(), id);
  return url;
}

std::string listingUrl(const std::string& siteRoot, int32_t id, int64_t start) {
  std::string url;
  formatString(&url, "%s/friends.jsp?id=%d&start=%lld", siteRoot.c_str(), id, static_cast<long long>(start));
  return url;
}

bool takeProfile(const std::string& url, const FetchResult& fetched, ProfilePage* profile, PageFailure* failure) {
  if (std::optional<PageFailure> why = unusable(url, fetched)) {
    *failure = std::move(*why);
    return false;
  }
  *profile = readProfilePage(fetched.page);
  if (profile->read == ProfileRead::kNoName) {
    // A site that wants a login typically redirects to its login page.
    const std::string& finalUrl = fetched.finalUrl;
    *failure = {url, finalUrl == url ? "the page shows no member name"
                                     : "the page shows no member name (redirected to " + finalUrl + ")"};
    return false;
  }
  return true;
}

ListingReader::Step ListingReader::take(const std::string& url, const FetchResult& fetched, const ConsoleSink& console,
                                        const ConsoleSink& errors, PageFailure* failure) {
  if (std::optional<PageFailure> why = unusable(url, fetched)) {
    *failure = std::move(*why);
    return Step::kFailed;
  }
  const size_t before = friends_.size();
  FriendsPage read = readFriendsPage(fetched.page, &friends_);
  if (read.outOfRange > 0) {
    std::string line;
    formatString(&line, "quorvale: %s: left out %d friend id%s outside 32 bits\n", url.c_str(), read.outOfRange,
                 read.outOfRange == 1 ? "" : "s");
    errors(line);
  }
  if (friends_.size() > static_cast<size_t>(maxFriends_)) {
    *failure = {url, "the listing holds more than " + std::to_string(maxFriends_) + " friends (QUORVALE_MAX_FRIENDS)"};
    return Step::kFailed;
  }
  bool more = read.markers >= kFriendsPerPage;
  if (more) {
    // A site that ignores start, or pages on for ever, repeats itself
    // sooner or later: a page with nothing new ends the listing.
    bool anyNew = false;
    for (size_t i = before; i < friends_.size(); ++i) anyNew |= given_.insert(friends_[i]).second;
    more = anyNew;
  }
  if (more) {
    start_ += kFriendsPerPage;
    return Step::kNextPage;
  }
  std::string line;
  formatString(&line, " Person %d: %zu friend%s\n", id_, friends_.size(), friends_.size() == 1 ? "" : "s");
  console(line);
  return Step::kComplete;
}
