#ifndef QUORVALE_SITE_START_MEMBER_H_
#define QUORVALE_SITE_START_MEMBER_H_

#include <cstdint>

#include "site/member_network.h"

// A good member to start a crawl at: one that is not suspended, in the
// largest group of members linked by friendships, with an ordinary number of
// friends (the upper quartile of that group, so neither a loner nor a hub);
// of those, the smallest id. Falls back to a suspended member only when no
// other is left. The network must not be empty.
int32_t pickStartMember(const MemberNetwork& network);

#endif  // QUORVALE_SITE_START_MEMBER_H_
