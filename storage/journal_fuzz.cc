// Fuzz target: reading a checkpoint whose journal holds arbitrary records.
// The input is cut into records, each a length byte and that many bytes of
// payload, which the target frames with their true number, length and hash,
// so that the bytes reach the record parser; a last record that the input
// cuts short is written cut short. A read that succeeds must give a network
// that writes and reads back to the same people; one that fails must leave
// the network as it was.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "network/friend_network.h"
#include "storage/data_file.h"
#include "storage/file_system.h"
#include "storage/journal.h"
#include "testing/same_people.h"

namespace {

constexpr char kDataFile[] = "2 people\nid 7\ntype 0\nAoife\nCork\n0\n1:  8\nid 8\ntype 0\nUnknown\nUnknown\n1\n0: \n";

// A scratch folder holding the data file; the journal beside it is written
// anew for each input.
class Scratch {
 public:
  Scratch() {
    const char* tmp = getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quorvale-fuzz-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) __builtin_trap();
    folder_ = folder;
    std::ofstream(data()) << kDataFile;
    if (!tieOfFile(systemFileSystem(), data(), &tie_).ok()) __builtin_trap();
  }
  ~Scratch() {
    for (const std::string& file : {journalPath(data()), data(), copy()}) unlink(file.c_str());
    rmdir(folder_.c_str());
  }
  std::string data() const { return folder_ + "/crawl.txt"; }
  std::string copy() const { return folder_ + "/copy.txt"; }
  const FileTie& tie() const { return tie_; }

 private:
  std::string folder_;
  FileTie tie_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  std::string journal = journalHeader(scratch.tie());
  std::string record;
  for (size_t at = 0, number = 1; at < size; ++number) {
    const size_t length = data[at++];
    const size_t taken = std::min(length, size - at);
    // A payload that the input cuts short is framed whole, then cut short
    // in the journal too.
    std::string payload(reinterpret_cast<const char*>(data) + at, taken);
    payload.resize(length);
    at += taken;
    record.clear();
    appendRecord(number, payload, &record);
    journal.append(record, 0, record.size() - (length - taken));
  }
  std::ofstream(journalPath(scratch.data()), std::ios::binary | std::ios::trunc) << journal;

  FriendNetwork network;
  network.start(99);
  if (!readCheckpointFile(network, scratch.data(), systemFileSystem()).ok()) {
    if (network.people().size() != 1 || network.startId() != 99) __builtin_trap();
    return 0;
  }
  if (!writeDataFile(network, scratch.copy(), systemFileSystem()).ok()) __builtin_trap();
  FriendNetwork again;
  if (!readDataFile(again, scratch.copy(), systemFileSystem()).ok() || !samePeople(network, again)) __builtin_trap();
  return 0;
}
