// Writes the journal of a checkpoint beside a data file, as a crawl would
// have left it after that many visits (at most one a person not yet
// visited), for the benchmark of a checkpointed crawl's resume
// (scripts/bench_network.sh), and prints what it wrote:
//
//   quorvale-bench-journal <data file> <visits>
//   -> "visits V bytes B"
//
// The visits are of people not yet visited (without friends), spread
// evenly over those the file holds, each finding 100 of the people already
// known: what a crawl that went on from the file would have appended. A
// file without such people (every one visited) gets no journal.

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "network/friend_network.h"
#include "storage/data_file.h"
#include "storage/file_system.h"
#include "storage/journaled_file.h"

namespace {

constexpr size_t kFriendsFound = 100;

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const long long visits = argc == 3 ? std::strtoll(argv[2], &end, 10) : 0;
  if (argc != 3 || *end != '\0' || visits < 1) {
    std::fprintf(stderr, "usage: quorvale-bench-journal <data file> <visits, 1 or more>\n");
    return 2;
  }
  const std::string path = argv[1];
  FileSystem& files = systemFileSystem();
  FriendNetwork network;
  FileTie tie;
  Status status = readDataFile(network, path, files);
  if (status.ok()) status = tieOfFile(files, path, &tie);
  if (!status.ok()) {
    std::fprintf(stderr, "quorvale-bench-journal: %s\n", status.message().c_str());
    return 1;
  }
  std::vector<size_t> unvisited;
  for (size_t at = 0; at < network.people().size(); ++at) {
    if (network.friends(network.people()[at]).empty()) unvisited.push_back(at);
  }
  if (unvisited.empty()) {
    std::fprintf(stderr, "quorvale-bench-journal: %s: every person has been visited\n", path.c_str());
    return 1;
  }
  // Each visit is of another person.
  const long long made = std::min(visits, static_cast<long long>(unvisited.size()));
  const size_t people = network.people().size();
  std::string journal = journalHeader(tie);
  std::string payload;
  for (long long visit = 0; visit < made; ++visit) {
    const size_t position = unvisited[static_cast<size_t>(visit * static_cast<long long>(unvisited.size()) / made)];
    std::vector<int32_t> found;
    for (size_t k = 1; k <= kFriendsFound; ++k) found.push_back(network.people()[(position + k * 7919) % people].id);
    Person& person = network.personAt(position);
    network.setFriends(person, std::move(found));
    payload.clear();
    appendVisit(network, person, position, &payload);
    appendRecord(static_cast<uint64_t>(visit) + 1, payload, &journal);
  }
  const std::string journalFile = journalPath(path);
  const int fd = files.open(journalFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 || !writeAll(files, fd, journal, journalFile).ok() || files.close(fd) != 0) {
    std::fprintf(stderr, "quorvale-bench-journal: %s: write failed\n", journalFile.c_str());
    return 1;
  }
  std::printf("visits %lld bytes %zu\n", made, journal.size());
  return 0;
}
