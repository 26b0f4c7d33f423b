#include "site/network_generator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "site/fake_identity.h"
#include "site/random.h"

namespace {

constexpr uint32_t kFounders = 6;              // the first members, all friends of each other
constexpr double kLonerShare = 0.04;           // members who never befriend anyone
constexpr double kMeanExtraFriendships = 3.0;  // made on joining, beyond the first
constexpr uint32_t kMaxFriendshipsOnJoining = 40;
constexpr double kTriadChance = 0.7;  // befriend a friend of the last popular pick
constexpr int kPickAttempts = 16;
constexpr int64_t kSmallestFirstId = 100'000;
constexpr int64_t kMaxSmallStep = 40;
constexpr int64_t kMaxJump = 5'000'000;
constexpr uint64_t kJumpOneIn = 500;

// Ids in ascending order: small irregular steps with a rare large jump, kept
// low enough that every one fits in 32 bits.
std::vector<int32_t> makeIds(Random& random, int32_t count) {
  std::vector<int32_t> ids(count);
  int64_t id = kSmallestFirstId + static_cast<int64_t>(random.below(900'000));
  const int64_t top = std::numeric_limits<int32_t>::max();
  for (int32_t i = 0; i < count; ++i) {
    ids[i] = static_cast<int32_t>(id);
    int64_t step = 1 + static_cast<int64_t>(random.below(kMaxSmallStep));
    if (random.below(kJumpOneIn) == 0) {
      int64_t jump = 1 + static_cast<int64_t>(random.below(kMaxJump));
      if (id + jump < top - int64_t{count - i} * kMaxSmallStep) step = jump;
    }
    id += step;
  }
  return ids;
}

// Friendships between member indexes while the network grows.
class Friendships {
 public:
  explicit Friendships(uint32_t members) : friends_(members) {}

  void add(uint32_t a, uint32_t b) {
    friends_[a].push_back(b);
    friends_[b].push_back(a);
    endpoints_.push_back(a);
    endpoints_.push_back(b);
  }

  bool linked(uint32_t a, uint32_t b) const {
    const auto& list = friends_[a];
    return std::find(list.begin(), list.end(), b) != list.end();
  }

  // A member picked with a chance proportional to its number of friends;
  // there must be at least one friendship.
  uint32_t pickPopular(Random& random) const { return endpoints_[random.below(endpoints_.size())]; }

  bool anyFriendship() const { return !endpoints_.empty(); }
  std::vector<std::vector<uint32_t>>& lists() { return friends_; }
  const std::vector<uint32_t>& of(uint32_t member) const { return friends_[member]; }

 private:
  std::vector<std::vector<uint32_t>> friends_;
  std::vector<uint32_t> endpoints_;  // each friendship's two members
};

uint32_t friendshipsOnJoining(Random& random, uint32_t existing) {
  double extra = std::floor(-std::log(1.0 - random.unit()) * kMeanExtraFriendships);
  uint32_t count = 1 + static_cast<uint32_t>(std::min(extra, double{kMaxFriendshipsOnJoining}));
  return std::min({count, kMaxFriendshipsOnJoining, existing});
}

// The friendships of a newcomer: each one goes to a popular member, or, after
// the first, often to a friend of the popular member picked last.
void join(Random& random, uint32_t newcomer, Friendships* friendships) {
  uint32_t wanted = friendshipsOnJoining(random, newcomer);
  bool havePopular = false;
  uint32_t lastPopular = 0;
  for (uint32_t made = 0; made < wanted; ++made) {
    bool linked = false;
    if (havePopular && random.chance(kTriadChance)) {
      const auto& theirFriends = friendships->of(lastPopular);
      uint32_t candidate = theirFriends[random.below(theirFriends.size())];
      if (candidate != newcomer && !friendships->linked(newcomer, candidate)) {
        friendships->add(newcomer, candidate);
        linked = true;
      }
    }
    for (int attempt = 0; !linked && attempt < kPickAttempts; ++attempt) {
      uint32_t candidate = friendships->pickPopular(random);
      if (candidate == newcomer || friendships->linked(newcomer, candidate)) continue;
      friendships->add(newcomer, candidate);
      havePopular = true;
      lastPopular = candidate;
      linked = true;
    }
  }
}

}  // namespace

MemberNetwork generateNetwork(const GeneratorSettings& settings) {
  Random random(settings.seed);
  const uint32_t count = static_cast<uint32_t>(settings.members);
  std::vector<int32_t> ids = makeIds(random, settings.members);

  Friendships friendships(count);
  const uint32_t founders = std::min(count, kFounders);
  for (uint32_t a = 0; a < founders; ++a)
    for (uint32_t b = a + 1; b < founders; ++b) friendships.add(a, b);
  for (uint32_t newcomer = founders; newcomer < count; ++newcomer) {
    if (random.chance(kLonerShare) || !friendships.anyFriendship()) continue;
    join(random, newcomer, &friendships);
  }

  std::vector<Member> members(count);
  for (uint32_t i = 0; i < count; ++i) {
    Member& member = members[i];
    member.id = ids[i];
    assignIdentity(settings.seed, settings.suspendedShare, &member);
    // Listings are not in joining order: shuffle each one.
    std::vector<uint32_t>& list = friendships.lists()[i];
    for (size_t k = list.size(); k > 1; --k) std::swap(list[k - 1], list[random.below(k)]);
    member.friends.reserve(list.size());
    for (uint32_t friendIndex : list) member.friends.push_back(ids[friendIndex]);
  }
  return MemberNetwork(std::move(members));
}
