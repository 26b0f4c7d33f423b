// Fuzz target: the edge-list reader, and the network built from what it
// accepts, on arbitrary text.

#include <cstdint>
#include <string_view>
#include <vector>

#include "site/edge_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<Edge> edges;
  if (!parseEdgeList(text, &edges).ok()) return 0;
  MemberNetwork network = networkFromEdges(edges, 1, 0.1);
  // Friendships are mutual and every friend is a member.
  for (const Member& member : network.members()) {
    for (int32_t id : member.friends) {
      const Member* other = network.find(id);
      if (other == nullptr) __builtin_trap();
      bool back = false;
      for (int32_t friendOfOther : other->friends) back |= friendOfOther == member.id;
      if (!back) __builtin_trap();
    }
  }
  return 0;
}
