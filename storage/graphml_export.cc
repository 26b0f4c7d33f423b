#include "storage/graphml_export.h"

#include <string_view>

#include "storage/atomic_file.h"
#include "storage/drawn_friendships.h"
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

// Appends a text field, up to its first zero byte, as XML text, made in
// *buffer.
void appendText(AtomicFile& file, std::string_view text, std::string* buffer) {
  buffer->clear();
  appendXmlText(text.substr(0, text.find('\0')), buffer);
  file.append(*buffer);
}

void appendNode(AtomicFile& file, const FriendNetwork& network, const Person& person, std::string* buffer) {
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
  std::string buffer;  // reused from node to node
  DrawnFriendships friendships(network, maxhops);
  size_t position = 0;
  for (const Person& person : network.people()) {
    if (network.findPosition(person.id) == position++ && friendships.withinReach(&person) != nullptr) {
      appendNode(file, network, person, &buffer);
    }
  }
  for (const Person *low, *high; friendships.next(&low, &high);) {
    file.append("    <edge source=\"");
    file.appendNumber(low->id);
    file.append("\" target=\"");
    file.appendNumber(high->id);
    file.append("\"/>\n");
  }
  file.append(kTail);
  return file.commit();
}
