#include "crawler/page_readers.h"

#include <charconv>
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

// The path of a URL as the fetcher reports it (absolute, as libcurl writes
// it): what stands between the host and the query.
std::string_view pathOf(std::string_view url) {
  const size_t hostAt = url.find("://");
  if (hostAt == std::string_view::npos) return {};
  const size_t pathAt = url.find('/', hostAt + 3);
  if (pathAt == std::string_view::npos) return {};
  return url.substr(pathAt, url.find_first_of("?#", pathAt) - pathAt);
}

// A page that the site sent on to its login page: the login cookies were
// refused, are missing, or have run out.
std::optional<PageFailure> loginAsked(const std::string& url, const FetchResult& fetched) {
  if (fetched.redirects == 0 || !fetched.finalOnSite) return std::nullopt;
  if (pathOf(fetched.finalUrl).find("login") == std::string_view::npos) return std::nullopt;
  return PageFailure{url, "the site asks to log in (redirected to " + fetched.finalUrl +
                              "): the login was refused, is missing or has expired; give it with QUORVALE_EMAIL and "
                              "QUORVALE_PASSWORD, or -email and -password"};
}

// Why an answer gives no page to read, or nullopt when it gives one: the
// page, or where it was sent, was refused (by robots.txt), the site asks to
// log in, no page arrived, or the site answered with an error status.
std::optional<PageFailure> unusable(const std::string& url, const FetchResult& fetched) {
  if (fetched.refused) return PageFailure{url, fetched.error, true};
  if (std::optional<PageFailure> login = loginAsked(url, fetched)) return login;
  if (fetched.page.empty()) {
    std::string reason = fetched.error;
    if (reason.empty()) reason = "status " + std::to_string(fetched.statusNumber()) + " with an empty page";
    return PageFailure{url, reason};
  }
  if (fetched.httpStatus >= 400) return PageFailure{url, "status " + std::to_string(fetched.httpStatus)};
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

std::optional<int64_t> statedListingLength(std::string_view page) {
  const size_t showing = page.find("Showing ");
  if (showing == std::string_view::npos) return std::nullopt;
  const size_t line = page.find('\n', showing);
  const std::string_view text = page.substr(showing, line == std::string_view::npos ? line : line - showing);
  const size_t of = text.find(" of ");
  if (of == std::string_view::npos) return std::nullopt;
  int64_t length = 0;
  const char* from = text.data() + of + 4;
  auto [end, error] = std::from_chars(from, text.data() + text.size(), length);
  if (error != std::errc() || end == from ||
      !std::string_view(end, text.data() + text.size() - end).starts_with(" friend"))
    return std::nullopt;
  return length;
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
  // A listing page is never moved: one that is sent elsewhere is not the
  // listing, and taking it as its end would cut the friend list short.
  if (fetched.redirects > 0) {
    *failure = {url, "the listing page was redirected to " + fetched.finalUrl};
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
  bool more = read.markers >= kListingPageSize;
  if (more) {
    // A site that ignores start, or pages on for ever, repeats itself
    // sooner or later: a page with nothing new ends the listing.
    bool anyNew = false;
    for (size_t i = before; i < friends_.size(); ++i) anyNew |= given_.insert(friends_[i]).second;
    more = anyNew;
  }
  if (more) {
    start_ += kListingPageSize;
    return Step::kNextPage;
  }
  std::string line;
  formatString(&line, " Person %d: %zu friend%s\n", id_, friends_.size(), friends_.size() == 1 ? "" : "s");
  console(line);
  return Step::kComplete;
}
