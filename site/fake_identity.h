#ifndef QUORVALE_SITE_FAKE_IDENTITY_H_
#define QUORVALE_SITE_FAKE_IDENTITY_H_

#include <cstdint>
#include <string>

#include "site/member_network.h"
#include "site/random.h"

// Made-up personal data of the period: display names and locations drawn from
// international lists (UTF-8, with accents), including the odd nickname in
// double quotes, a handle with backslashes and a few other unusual forms.
// Nothing made here holds '<', '&', a tab, a line feed or a carriage return,
// or starts or ends with white space.

// A display name.
std::string fakeName(Random& random);

// A location such as "Lund, Sweden"; now and then empty (not given).
std::string fakeLocation(Random& random);

// Fills in member's suspended flag, name and location from its id and the
// seed alone, so that a member looks the same whatever network it is in.
// suspendedShare is the probability of a suspended account, in [0, 1].
void assignIdentity(uint64_t seed, double suspendedShare, Member* member);

// The profile fields that only decorate the page; derived from the id alone.
struct ProfileDetails {
  int age = 0;
  const char* gender = "";
  const char* relationshipStatus = "";
  const char* interestedIn = "";
  const char* memberSince = "";  // such as "March 2003"
};
ProfileDetails fakeProfileDetails(int32_t id);

#endif  // QUORVALE_SITE_FAKE_IDENTITY_H_
