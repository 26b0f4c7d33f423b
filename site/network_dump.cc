#include "site/network_dump.h"

#include <cerrno>
#include <cstring>
#include <fstream>

std::string formatDump(const MemberNetwork& network) {
  std::string text;
  for (const Member& member : network.members()) {
    text += std::to_string(member.id);
    text += member.suspended ? "\t1\t" : "\t0\t";
    text += member.name;
    text += '\t';
    text += member.location;
    text += '\t';
    for (size_t i = 0; i < member.friends.size(); ++i) {
      if (i > 0) text += ' ';
      text += std::to_string(member.friends[i]);
    }
    text += '\n';
  }
  return text;
}

Status writeDumpFile(const std::string& path, const MemberNetwork& network) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return Status::FromErrno(errno, path + ": cannot create");
  std::string text = formatDump(network);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  file.close();
  if (!file) return Status::FromErrno(errno, path + ": cannot write");
  return Status::Ok();
}
