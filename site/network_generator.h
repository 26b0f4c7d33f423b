#ifndef QUORVALE_SITE_NETWORK_GENERATOR_H_
#define QUORVALE_SITE_NETWORK_GENERATOR_H_

#include <cstdint>

#include "site/member_network.h"

// The largest network generateNetwork makes.
constexpr int32_t kMaxGeneratedMembers = 10'000'000;

// The shape of a generated network.
struct GeneratorSettings {
  uint64_t seed = 1;
  int32_t members = 3000;        // in [1, kMaxGeneratedMembers]
  double suspendedShare = 0.03;  // in [0, 1]
};

// Makes a network that looks like a real social network's: friendships are
// mutual; members join one after another and befriend popular members more
// often (so a few have hundreds of friends) and friends of their friends (so
// friendships cluster); a few members never befriend anyone. Ids grow with
// the joining order, in irregular steps. The result depends on the settings
// alone.
MemberNetwork generateNetwork(const GeneratorSettings& settings);

#endif  // QUORVALE_SITE_NETWORK_GENERATOR_H_
