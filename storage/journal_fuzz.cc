// Fuzz target: reading a checkpoint whose journal holds arbitrary records.
// The input is cut into records, each a length byte and that many bytes of
// payload, which the target frames with their true length and hash, so that
// the bytes reach the record parser; a last record that the input cuts short
// is written cut short. A read that succeeds must give a network that writes
// and reads back to the same people.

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

void putNumber(uint64_t value, int bytes, std::string* out) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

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
  for (size_t at = 0; at < size;) {
    const size_t length = data[at++];
    const std::string payload(reinterpret_cast<const char*>(data) + at, std::min(length, size - at));
    at += payload.size();
    StreamHash hash;
    hash.add(payload.data(), payload.size());
    putNumber(length, 4, &journal);
    putNumber(hash.value(), 8, &journal);
    journal += payload;
  }
  std::ofstream(journalPath(scratch.data()), std::ios::binary | std::ios::trunc) << journal;

  FriendNetwork network;
  if (!readCheckpointFile(network, scratch.data(), systemFileSystem()).ok()) return 0;
  if (!writeDataFile(network, scratch.copy(), systemFileSystem()).ok()) __builtin_trap();
  FriendNetwork again;
  if (!readDataFile(again, scratch.copy(), systemFileSystem()).ok() || !samePeople(network, again)) __builtin_trap();
  return 0;
}
