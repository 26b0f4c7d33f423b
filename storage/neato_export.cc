#include "storage/neato_export.h"

#include "storage/atomic_file.h"
#include "storage/drawn_friendships.h"

namespace {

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

}  // namespace

Status writeNeatoFile(const FriendNetwork& network, const std::string& path, int32_t maxhops, std::FILE* console,
                      FileSystem& fileSystem) {
  AtomicFile file(fileSystem, path);
  if (Status s = file.open(); !s.ok()) return s;
  std::fputs("  Building array of unique connections (\"friendships\") ...", console);
  std::fflush(console);

  file.append("graph FRIENDSTER {\n");
  file.append("\tnode [shape=box,height=.1,width=.2,fontname=Arial,fontsize=8];\n");
  const int32_t startId = network.startId();
  DrawnFriendships friendships(network, maxhops);
  for (const Person *low, *high; friendships.next(&low, &high);) {
    file.append('\t');
    appendNode(file, network, *low);
    file.append(" -- ");
    appendNode(file, network, *high);
    if (low->id == startId || high->id == startId) file.append(" [len=2]");
    file.append(";\n");
  }
  file.append("}\n\n");
  std::fprintf(console, "\n  Found %zu friendships, %zu within %d hops, writing file ...", friendships.met(),
               friendships.drawn(), maxhops);
  std::fflush(console);
  return file.commit();
}
