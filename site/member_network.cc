#include "site/member_network.h"

#include <algorithm>
#include <utility>

MemberNetwork::MemberNetwork(std::vector<Member> members) : members_(std::move(members)) {
  std::sort(members_.begin(), members_.end(), [](const Member& a, const Member& b) { return a.id < b.id; });
  indexById_.reserve(members_.size());
  for (size_t i = 0; i < members_.size(); ++i) indexById_.emplace(members_[i].id, i);
}

const Member* MemberNetwork::find(int32_t id) const {
  auto found = indexById_.find(id);
  return found == indexById_.end() ? nullptr : &members_[found->second];
}
