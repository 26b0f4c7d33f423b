#ifndef QUORVALE_TESTING_CRAWLER_VIEW_H_
#define QUORVALE_TESTING_CRAWLER_VIEW_H_

// For the tests: what a crawler takes from the site's pages, found the way it
// finds it, by plain case-sensitive substring search with the line feed as
// the end of a line. Written here from those rules so that the site's tests
// need nothing of the crawler itself.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// What a crawler reads from a profile page.
struct ProfileView {
  bool suspended = false;
  bool hasName = false;
  std::string name;
  bool hasLocation = false;
  std::string location;
};

inline bool isCrawlerSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The rest of the line from position at: up to the next line feed or the end.
inline std::string restOfLine(const std::string& page, size_t at) {
  size_t end = page.find('\n', at);
  return page.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Just past the next line feed at or after at, or the end of the page.
inline size_t pastLine(const std::string& page, size_t at) {
  size_t end = page.find('\n', at);
  return end == std::string::npos ? page.size() : end + 1;
}

inline ProfileView viewProfile(const std::string& page) {
  ProfileView view;
  if (page.find("<div class=\"heading\">Account Suspended") != std::string::npos) {
    view.suspended = true;
    return view;
  }
  const std::string nameMarker = "Friendster - ";
  size_t nameAt = page.find(nameMarker);
  if (nameAt == std::string::npos) return view;
  view.hasName = true;
  view.name = restOfLine(page, nameAt + nameMarker.size());
  size_t locationAt = page.find("Location:");
  if (locationAt != std::string::npos) {
    view.hasLocation = true;
    std::string location = restOfLine(page, pastLine(page, pastLine(page, locationAt)));
    size_t first = 0;
    while (first < location.size() && isCrawlerSpace(location[first])) ++first;
    size_t last = location.size();
    while (last > first && isCrawlerSpace(location[last - 1])) --last;
    view.location = location.substr(first, last - first);
  }
  return view;
}

// The friend ids of one listing page, in page order: the number after each
// occurrence of the friend marker, read by the atoi rules.
inline std::vector<int32_t> viewFriendIds(const std::string& page) {
  const std::string marker = "class=friend href=\"/user.jsp?id=";
  std::vector<int32_t> ids;
  for (size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at + marker.size()))
    ids.push_back(static_cast<int32_t>(std::strtol(restOfLine(page, at + marker.size()).c_str(), nullptr, 10)));
  return ids;
}

#endif  // QUORVALE_TESTING_CRAWLER_VIEW_H_
