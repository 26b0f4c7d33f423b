#include "site/start_member.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <vector>

namespace {

// The members of the largest connected group, in ascending id order.
std::vector<const Member*> largestGroup(const MemberNetwork& network) {
  const auto& members = network.members();
  std::unordered_map<int32_t, size_t> indexById;
  indexById.reserve(members.size());
  for (size_t i = 0; i < members.size(); ++i) indexById.emplace(members[i].id, i);

  std::vector<int> group(members.size(), -1);
  std::vector<size_t> groupSizes;
  std::vector<size_t> queue;
  for (size_t first = 0; first < members.size(); ++first) {
    if (group[first] >= 0) continue;
    int label = static_cast<int>(groupSizes.size());
    groupSizes.push_back(0);
    group[first] = label;
    queue.assign(1, first);
    while (!queue.empty()) {
      size_t at = queue.back();
      queue.pop_back();
      ++groupSizes[label];
      for (int32_t friendId : members[at].friends) {
        size_t next = indexById.at(friendId);
        if (group[next] < 0) {
          group[next] = label;
          queue.push_back(next);
        }
      }
    }
  }
  // The first largest group: the one holding the smallest id among equals.
  int largest = static_cast<int>(std::max_element(groupSizes.begin(), groupSizes.end()) - groupSizes.begin());
  std::vector<const Member*> result;
  for (size_t i = 0; i < members.size(); ++i)
    if (group[i] == largest) result.push_back(&members[i]);
  return result;
}

}  // namespace

int32_t pickStartMember(const MemberNetwork& network) {
  std::vector<const Member*> candidates = largestGroup(network);
  std::vector<const Member*> active;
  for (const Member* member : candidates)
    if (!member->suspended) active.push_back(member);
  if (!active.empty()) candidates = active;

  std::vector<size_t> counts;
  for (const Member* member : candidates) counts.push_back(member->friends.size());
  auto quartile = counts.begin() + static_cast<std::ptrdiff_t>(counts.size() * 3 / 4);
  std::nth_element(counts.begin(), quartile, counts.end());
  // The quartile is one of the counts, so some member has it.
  return (*std::find_if(candidates.begin(), candidates.end(),
                        [&](const Member* member) { return member->friends.size() == *quartile; }))
      ->id;
}
