#ifndef QUORVALE_SITE_PAGES_H_
#define QUORVALE_SITE_PAGES_H_

#include <cstddef>
#include <string>

#include "site/member_network.h"

// The HTML pages of the site, in the look of a social network site of 2003.
//
// A crawler reads the member pages through plain text markers, so they keep
// to these rules: the profile page's first "Friendster - " stands at the
// start of the title and the rest of its line is the member's name alone;
// its first "Location:" stands on a line of its own in the profile table,
// and the second line after it holds the location alone, indented. A listing
// page holds one friend link of the form
//   <a class=friend href="/user.jsp?id=ID">
// per friend shown, and that form nowhere else; other member links put the
// href first. Names and locations go into the text unescaped: they never hold
// '<', '&' or a line break.

// Friends shown on one listing page.
constexpr size_t kFriendsPerPage = 40;

// The profile page of an active member; its friends must be in network.
std::string profilePage(const Member& member, const MemberNetwork& network);

// What a suspended member's profile shows instead.
std::string suspendedPage();

// The listing of member's friends from position start (0 for the first)
// on, at most kFriendsPerPage of them; a start at or past the end gives a
// page without friend links. Its friends must be in network.
std::string friendsPage(const Member& member, const MemberNetwork& network, size_t start);

// The login form; failed adds a line saying the last attempt was refused.
std::string loginPage(bool failed);

// For an id that is not a member's.
std::string memberNotFoundPage();

// For a path the site does not have.
std::string pageNotFoundPage();

// For an internal error (status 500).
std::string serverErrorPage();

#endif  // QUORVALE_SITE_PAGES_H_
