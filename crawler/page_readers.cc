#include "crawler/page_readers.h"

#include <string>

#include "crawler/text_helpers.h"
#include "util/atoi.h"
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

ProfileRead readProfilePage(const std::string& page, Person* person) {
  if (page.find(kSuspendedMarker) != std::string::npos) {
    person->type = 1;
    return ProfileRead::kSuspended;
  }
  size_t nameAt = page.find(kNameMarker);
  if (nameAt == std::string::npos) return ProfileRead::kNoName;
  readLineAt(page, nameAt + kNameMarkerLength, &person->name);

  size_t locationAt = page.find(kLocationMarker);
  if (locationAt != std::string::npos) {
    skipLine(page, &locationAt);
    skipLine(page, &locationAt);
    readLineAt(page, locationAt, &person->location);
    trimLeft(&person->location);
    trimRight(&person->location);
  }
  return ProfileRead::kRead;
}

int readFriendsPage(const std::string& page, std::vector<int32_t>* friends) {
  int count = 0;
  std::string rest;
  for (size_t at = page.find(kFriendMarker); at != std::string::npos;
       at = page.find(kFriendMarker, at + kFriendMarkerLength)) {
    readLineAt(page, at + kFriendMarkerLength, &rest);
    friends->push_back(atoiValue(rest.c_str()));
    ++count;
  }
  return count;
}

bool fetchDetails(Person& person, const CrawlSettings& settings, PageFailure* failure) {
  std::string url;
  formatString(&url, "%s/user.jsp?id=%d", settings.web->siteRoot().c_str(), person.id);
  std::string page, finalUrl;
  if (!readPage(url, settings, &page, failure, &finalUrl)) return false;

  switch (readProfilePage(page, &person)) {
    case ProfileRead::kNoName:
      // A site that wants a login typically redirects to its login page.
      *failure = {url, finalUrl == url ? "the page shows no member name"
                                       : "the page shows no member name (redirected to " + finalUrl + ")"};
      return false;
    case ProfileRead::kSuspended:
      return true;
    case ProfileRead::kRead:
      break;
  }
  std::fprintf(settings.console, " Person %d: '%s', '%s'\n", person.id, person.name.c_str(),
               person.location.c_str());
  return true;
}

bool fetchFriends(Person& person, const CrawlSettings& settings, PageFailure* failure) {
  const size_t friendsBefore = person.friends.size();
  int start = 0;
  for (;;) {
    std::string url;
    formatString(&url, "%s/friends.jsp?id=%d&start=%d", settings.web->siteRoot().c_str(), person.id, start);
    std::string page;
    if (!readPage(url, settings, &page, failure)) {
      // A listing read in part is no listing: the person stays unprocessed.
      person.friends.resize(friendsBefore);
      return false;
    }
    int onThisPage = readFriendsPage(page, &person.friends);
    start += kFriendsPerPage;
    if (onThisPage < kFriendsPerPage) break;
  }
  size_t count = person.friends.size();
  std::fprintf(settings.console, " Person %d: %zu friend%s\n", person.id, count, count == 1 ? "" : "s");
  return true;
}
