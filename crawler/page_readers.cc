#include "crawler/page_readers.h"

#include <string>
#include <unordered_set>

#include "crawler/text_helpers.h"
#include "web/web_context.h"

namespace {

constexpr char kSuspendedMarker[] = "<div class=\"heading\">Account Suspended";
constexpr char kNameMarker[] = "Friendster - ";
constexpr char kLocationMarker[] = "Location:";
constexpr char kFriendMarker[] = "class=friend href=\"/user.jsp?id=";
constexpr size_t kNameMarkerLength = sizeof kNameMarker - 1;
constexpr size_t kFriendMarkerLength = sizeof kFriendMarker - 1;
constexpr int kFriendsPerPage = 40;

// Fetches one page. Returns false, filling in *failure, when no page arrived
// or the site answered with an error status. *finalUrl receives the address
// the fetch ended at.
bool readPage(const std::string& url, const CrawlSettings& settings, std::string* page,
              PageFailure* failure, std::string* finalUrl = nullptr) {
  FetchResult fetched = settings.web->fetcher().fetch(url, fileConsole(settings.console));
  *page = std::move(fetched.page);
  if (finalUrl != nullptr) *finalUrl = fetched.finalUrl;
  if (page->empty()) {
    std::string reason = fetched.error;
    if (reason.empty()) reason = "status " + std::to_string(fetched.status) + " with an empty page";
    *failure = {url, reason};
    return false;
  }
  if (fetched.status >= 400) {
    *failure = {url, "status " + std::to_string(fetched.status)};
    return false;
  }
  return true;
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

bool fetchDetails(const Person& person, const CrawlSettings& settings, ProfilePage* profile,
                  PageFailure* failure) {
  std::string url;
  formatString(&url, "%s/user.jsp?id=%d", settings.web->siteRoot().c_str(), person.id);
  std::string page, finalUrl;
  if (!readPage(url, settings, &page, failure, &finalUrl)) return false;

  *profile = readProfilePage(page);
  switch (profile->read) {
    case ProfileRead::kNoName:
      // A site that wants a login typically redirects to its login page.
      *failure = {url, finalUrl == url ? "the page shows no member name"
                                       : "the page shows no member name (redirected to " + finalUrl + ")"};
      return false;
    case ProfileRead::kSuspended:
    case ProfileRead::kRead:
      break;
  }
  return true;
}

bool fetchFriends(const Person& person, const CrawlSettings& settings, std::vector<int32_t>* friends,
                  PageFailure* failure) {
  friends->clear();
  std::unordered_set<int32_t> given;
  for (int64_t start = 0;; start += kFriendsPerPage) {
    std::string url;
    formatString(&url, "%s/friends.jsp?id=%d&start=%lld", settings.web->siteRoot().c_str(), person.id,
                 static_cast<long long>(start));
    std::string page;
    if (!readPage(url, settings, &page, failure)) return false;
    const size_t before = friends->size();
    FriendsPage read = readFriendsPage(page, friends);
    if (read.outOfRange > 0) {
      std::fprintf(settings.errors, "quorvale: %s: left out %d friend id%s outside 32 bits\n", url.c_str(),
                   read.outOfRange, read.outOfRange == 1 ? "" : "s");
    }
    if (friends->size() > static_cast<size_t>(settings.maxFriends)) {
      *failure = {url, "the listing holds more than " + std::to_string(settings.maxFriends) +
                           " friends (QUORVALE_MAX_FRIENDS)"};
      return false;
    }
    if (read.markers < kFriendsPerPage) break;
    // A site that ignores start, or pages on for ever, repeats itself
    // sooner or later: a page with nothing new ends the listing.
    bool anyNew = false;
    for (size_t i = before; i < friends->size(); ++i) anyNew |= given.insert((*friends)[i]).second;
    if (!anyNew) break;
  }
  size_t count = friends->size();
  std::fprintf(settings.console, " Person %d: %zu friend%s\n", person.id, count, count == 1 ? "" : "s");
  return true;
}
