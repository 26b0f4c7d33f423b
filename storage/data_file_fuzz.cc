// Fuzz target: reading arbitrary bytes as a data file. A file that reads
// must write and read back to the same people; one that does not must leave
// the network as it was.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "network/friend_network.h"
#include "storage/data_file.h"
#include "storage/file_system.h"
#include "testing/same_people.h"

namespace {

// A file in memory, named by a path that the file operations can open.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("quorvale-fuzz", 0)), path_("/proc/self/fd/" + std::to_string(fd_)) {}
  ~MemoryFile() { close(fd_); }
  void fill(const uint8_t* data, size_t size) {
    if (ftruncate(fd_, 0) != 0 || pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size)) __builtin_trap();
  }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryFile input, output;
  input.fill(data, size);
  FriendNetwork network;
  network.start(7);
  if (!readDataFile(network, input.path(), systemFileSystem()).ok()) {
    if (network.people().size() != 1 || network.startId() != 7) __builtin_trap();
    return 0;
  }
  if (!writeDataFile(network, output.path(), systemFileSystem()).ok()) __builtin_trap();
  FriendNetwork again;
  if (!readDataFile(again, output.path(), systemFileSystem()).ok() || !samePeople(network, again)) __builtin_trap();
  return 0;
}
