#include "storage/neato_export.h"

#include <string_view>

#include "storage/atomic_file.h"
#include "storage/drawn_friendships.h"
#include "storage/text_chunk.h"

namespace {

// Writes a node name, "name\nid", between double quotes. The name goes up to
// its first zero byte, with its double quotes and backslashes escaped, so
// that Graphviz reads back every byte of it.
void appendNode(TextChunk& out, const FriendNetwork& network, const Person& person) {
  out.append('"');
  // The bytes between the ones to escape go in whole.
  const std::string_view name = network.name(person);
  size_t from = 0;
  for (size_t at = 0; at < name.size(); ++at) {
    const char c = name[at];
    if (c != '"' && c != '\\' && c != '\0') continue;
    out.append(name.substr(from, at - from));
    if (c == '\0') {
      from = name.size();
      break;
    }
    out.append('\\');
    from = at;
  }
  if (from < name.size()) out.append(name.substr(from));
  out.append("\\n");
  out.appendNumber(person.id);
  out.append('"');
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
  friendships.writeAll(
      [&](TextChunk& out, const Person& low, const Person& high) {
        out.append('\t');
        appendNode(out, network, low);
        out.append(" -- ");
        appendNode(out, network, high);
        if (low.id == startId || high.id == startId) out.append(" [len=2]");
        out.append(";\n");
      },
      [&](std::string_view text) { file.append(text); });
  file.append("}\n\n");
  std::fprintf(console, "\n  Found %zu friendships, %zu within %d hops, writing file ...", friendships.met(),
               friendships.drawn(), maxhops);
  std::fflush(console);
  return file.commit();
}
