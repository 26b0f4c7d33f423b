#include "network/neato_export.h"

#include <algorithm>

#include "network/atomic_file.h"
#include "network/friendship_scan.h"

namespace {

// The person under the id when it lies within maxhops, else null.
const Person* withinReach(const FriendNetwork& network, int32_t id, int32_t maxhops) {
  const Person* person = network.findPerson(id);
  return person != nullptr && person->hops <= maxhops ? person : nullptr;
}

// Writes a node name, "name\nid", between double quotes. The name goes up to
// its first zero byte, with its double quotes and backslashes escaped, so
// that Graphviz reads back every byte of it.
void appendNode(AtomicFile& file, const FriendNetwork& network, const Person& person) {
  file.append('"');
  for (char c : network.name(person)) {
    if (c == '\0') break;
    if (c == '"' || c == '\\') file.append('\\');
    file.append(c);
  }
  file.append("\\n");
  file.appendNumber(person.id);
  file.append('"');
}

// The person under a lister's id when it lies within maxhops, for one
// lister after another: the record findPerson yields, which is a later one
// when the id is held twice.
class ReachCache {
 public:
  ReachCache(const FriendNetwork& network, int32_t maxhops) : network_(network), maxhops_(maxhops) {}
  const Person* lister(const Person& person) {
    if (&person != last_) {
      last_ = &person;
      reached_ = withinReach(network_, person.id, maxhops_);
    }
    return reached_;
  }

 private:
  const FriendNetwork& network_;
  const int32_t maxhops_;
  const Person* last_ = nullptr;
  const Person* reached_ = nullptr;
};

}  // namespace

Status writeNeatoFile(const FriendNetwork& network, const std::string& path, int32_t maxhops,
                      std::FILE* console, FileSystem& fileSystem) {
  AtomicFile file(fileSystem, path);
  if (Status s = file.open(); !s.ok()) return s;
  std::fputs("  Building array of unique connections (\"friendships\") ...", console);
  std::fflush(console);

  file.append("graph FRIENDSTER {\n");
  file.append("\tnode [shape=box,height=.1,width=.2,fontname=Arial,fontsize=8];\n");
  const int32_t startId = network.startId();
  size_t friendships = 0;
  size_t drawn = 0;
  ReachCache reach(network, maxhops);
  FriendshipScan scan(network);
  for (FriendshipScan::Friendship friendship; scan.next(&friendship);) {
    ++friendships;
    const Person* self = reach.lister(*friendship.lister);
    if (self == nullptr) continue;
    const Person* other = friendship.friendPerson;
    if (other == nullptr || other->hops > maxhops) continue;
    const auto [low, high] = std::minmax(self, other, [](const Person* a, const Person* b) { return a->id < b->id; });
    file.append('\t');
    appendNode(file, network, *low);
    file.append(" -- ");
    appendNode(file, network, *high);
    if (low->id == startId || high->id == startId) file.append(" [len=2]");
    file.append(";\n");
    ++drawn;
  }
  file.append("}\n\n");
  std::fprintf(console, "\n  Found %zu friendships, %zu within %d hops, writing file ...", friendships, drawn, maxhops);
  std::fflush(console);
  return file.commit();
}
