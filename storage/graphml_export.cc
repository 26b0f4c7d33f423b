#include "storage/graphml_export.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "storage/atomic_file.h"
#include "storage/drawn_friendships.h"
#include "storage/ordered_texts.h"
#include "storage/text_chunk.h"
#include "storage/xml_text.h"

namespace {

// The node's id is the member id already, but tools keep it as a text: the
// member attribute holds it as a number. It is not called "id", which igraph
// gives every vertex for the node's id and which Gephi keeps for its own. The
// label is the name again, which Gephi shows on the node.
constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xsi:schemaLocation=\"http://graphml.graphdrawing.org/xmlns"
    " http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd\">\n"
    "  <key id=\"member\" for=\"node\" attr.name=\"member\" attr.type=\"int\"/>\n"
    "  <key id=\"label\" for=\"node\" attr.name=\"label\" attr.type=\"string\"/>\n"
    "  <key id=\"name\" for=\"node\" attr.name=\"name\" attr.type=\"string\"/>\n"
    "  <key id=\"location\" for=\"node\" attr.name=\"location\" attr.type=\"string\"/>\n"
    "  <key id=\"hops\" for=\"node\" attr.name=\"hops\" attr.type=\"int\"/>\n"
    "  <key id=\"suspended\" for=\"node\" attr.name=\"suspended\" attr.type=\"boolean\"/>\n"
    "  <key id=\"visited\" for=\"node\" attr.name=\"visited\" attr.type=\"boolean\"/>\n"
    "  <graph id=\"friendships\" edgedefault=\"undirected\">\n";

constexpr std::string_view kTail =
    "  </graph>\n"
    "</graphml>\n";

// The nodes are made on threads this many people at a time.
constexpr size_t kNodeRun = 4096;

// Appends a text field, up to its first zero byte, as XML text, made in
// *buffer.
void appendText(TextChunk& file, std::string_view text, std::string* buffer) {
  buffer->clear();
  appendXmlText(text.substr(0, text.find('\0')), buffer);
  file.append(*buffer);
}

void appendNode(TextChunk& file, const FriendNetwork& network, const Person& person, std::string* buffer) {
  file.append("    <node id=\"");
  file.appendNumber(person.id);
  file.append("\"><data key=\"member\">");
  file.appendNumber(person.id);
  file.append("</data><data key=\"label\">");
  appendText(file, network.name(person), buffer);
  file.append("</data><data key=\"name\">");
  file.append(*buffer);
  file.append("</data><data key=\"location\">");
  appendText(file, network.location(person), buffer);
  file.append("</data><data key=\"hops\">");
  file.appendNumber(person.hops);
  file.append("</data><data key=\"suspended\">");
  file.append(person.suspended() ? "true" : "false");
  file.append("</data><data key=\"visited\">");
  file.append(person.profileRead() ? "true" : "false");
  file.append("</data></node>\n");
}

}  // namespace

Status writeGraphmlFile(const FriendNetwork& network, const std::string& path, int32_t maxhops,
                        FileSystem& fileSystem) {
  AtomicFile file(fileSystem, path);
  if (Status s = file.open(); !s.ok()) return s;
  file.append(kHead);
  DrawnFriendships friendships(network, maxhops);
  // The nodes, a run of people at a time.
  const size_t people = network.people().size();
  writeInOrder((people + kNodeRun - 1) / kNodeRun, friendships.threads(),
               [&](size_t run, TextChunk& out) {
                 std::string buffer;  // reused from node to node
                 for (size_t position = run * kNodeRun; position < std::min(people, (run + 1) * kNodeRun); ++position) {
                   if (friendships.drawsNode(position)) appendNode(out, network, network.people()[position], &buffer);
                 }
               },
               [&](std::string_view text) { file.append(text); });
  friendships.writeAll(
      [](TextChunk& out, const Person& low, const Person& high) {
        out.append("    <edge source=\"");
        out.appendNumber(low.id);
        out.append("\" target=\"");
        out.appendNumber(high.id);
        out.append("\"/>\n");
      },
      [&](std::string_view text) { file.append(text); });
  file.append(kTail);
  return file.commit();
}
