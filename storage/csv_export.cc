#include "storage/csv_export.h"

#include <string_view>

#include "storage/atomic_file.h"
#include "storage/drawn_friendships.h"
#include "storage/text_chunk.h"
#include "storage/xml_text.h"

namespace {

// Appends a text field, up to its first zero byte and cleaned, quoted when
// it must be; made in *buffer.
void appendField(AtomicFile& file, std::string_view text, std::string* buffer) {
  buffer->clear();
  appendCleanText(text.substr(0, text.find('\0')), buffer);
  if (buffer->find_first_of(",\"\r\n") == std::string::npos) {
    file.append(*buffer);
    return;
  }
  file.append('"');
  for (char c : *buffer) {
    if (c == '"') file.append('"');
    file.append(c);
  }
  file.append('"');
}

void appendPerson(AtomicFile& file, const FriendNetwork& network, const Person& person, std::string* buffer) {
  file.appendNumber(person.id);
  file.append(',');
  appendField(file, network.name(person), buffer);
  file.append(',');
  appendField(file, network.location(person), buffer);
  file.append(',');
  file.appendNumber(person.hops);
  file.append(person.suspended() ? ",true," : ",false,");
  file.append(person.profileRead() ? "true\n" : "false\n");
}

}  // namespace

Status writeCsvFiles(const FriendNetwork& network, const std::string& peoplePath, const std::string& friendshipsPath,
                     int32_t maxhops, FileSystem& fileSystem) {
  AtomicFile people(fileSystem, peoplePath);
  if (Status s = people.open(); !s.ok()) return s;
  AtomicFile friendshipsFile(fileSystem, friendshipsPath);
  if (Status s = friendshipsFile.open(); !s.ok()) return s;

  people.append("id,name,location,hops,suspended,visited\n");
  std::string buffer;  // reused from field to field
  DrawnFriendships friendships(network, maxhops);
  // The nodes of the GraphML export, in the same order.
  for (size_t position = 0; position < network.people().size(); ++position) {
    if (friendships.drawsNode(position)) appendPerson(people, network, network.people()[position], &buffer);
  }
  friendshipsFile.append("source,target\n");
  friendships.writeAll(
      [](TextChunk& out, const Person& low, const Person& high) {
        out.appendNumber(low.id);
        out.append(',');
        out.appendNumber(high.id);
        out.append('\n');
      },
      [&](std::string_view text) { friendshipsFile.append(text); });

  if (Status s = people.finish(); !s.ok()) return s;
  if (Status s = friendshipsFile.finish(); !s.ok()) return s;
  if (Status s = people.commit(); !s.ok()) return s;
  if (Status s = friendshipsFile.commit(); !s.ok()) {
    return s.withPrefix(peoplePath + " is saved, but ");
  }
  return Status::Ok();
}
