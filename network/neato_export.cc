#include "network/neato_export.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "network/atomic_file.h"
#include "network/friendship_set.h"

namespace {

// The two people of a friendship that is drawn, the one of the lower id first.
using Edge = std::pair<const Person*, const Person*>;

// The person under the id when it lies within maxhops, else null.
const Person* withinReach(const FriendNetwork& network, int32_t id, int32_t maxhops) {
  const Person* person = network.findPerson(id);
  return person != nullptr && person->hops <= maxhops ? person : nullptr;
}

// Writes a node name, "name\nid", between double quotes. The name goes up to
// its first zero byte, with its double quotes and backslashes escaped, so
// that Graphviz reads back every byte of it.
void appendNode(AtomicFile& file, const Person& person) {
  file.append('"');
  for (const char* c = person.name.c_str(); *c != '\0'; ++c) {
    if (*c == '"' || *c == '\\') file.append('\\');
    file.append(*c);
  }
  file.append("\\n");
  file.appendNumber(person.id);
  file.append('"');
}

}  // namespace

Status writeNeatoFile(const FriendNetwork& network, const std::string& path, int32_t maxhops,
                      std::FILE* console, FileSystem& fileSystem) {
  AtomicFile file(fileSystem, path);
  if (Status s = file.open(); !s.ok()) return s;
  std::fputs("  Building array of unique connections (\"friendships\") ...", console);
  std::fflush(console);

  FriendshipSet friendships;
  std::vector<Edge> edges;
  for (const Person& person : network.people()) {
    if (person.friends.empty()) continue;
    // The record that names this id, which is a later one when the id is
    // held twice.
    const Person* self = withinReach(network, person.id, maxhops);
    // The table is far larger than the cache: ask for all of this person's
    // slots before looking into any of them.
    for (int32_t friendId : person.friends) friendships.prefetch(person.id, friendId);
    for (int32_t friendId : person.friends) {
      if (!friendships.insert(person.id, friendId)) continue;
      if (self == nullptr) continue;
      const Person* other = withinReach(network, friendId, maxhops);
      if (other == nullptr) continue;
      if (friendId < person.id) {
        edges.emplace_back(other, self);
      } else {
        edges.emplace_back(self, other);
      }
    }
  }
  std::fprintf(console, "\n  Found %zu friendships, %zu within %d hops, writing file ...", friendships.size(),
               edges.size(), maxhops);
  std::fflush(console);

  file.append("graph FRIENDSTER {\n");
  file.append("\tnode [shape=box,height=.1,width=.2,fontname=Arial,fontsize=8];\n");
  const int32_t startId = network.startId();
  for (const auto& [low, high] : edges) {
    file.append('\t');
    appendNode(file, *low);
    file.append(" -- ");
    appendNode(file, *high);
    if (low->id == startId || high->id == startId) file.append(" [len=2]");
    file.append(";\n");
  }
  file.append("}\n\n");
  return file.commit();
}

