#ifndef QUORVALE_TESTING_FAULTY_FILE_SYSTEM_H_
#define QUORVALE_TESTING_FAULTY_FILE_SYSTEM_H_

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "storage/file_system.h"

// The real file system, except that the one call a test picks fails (or
// kills the process, as a crash would), and that writes may be cut short as a
// pipe or a full disk can cut them.
class FaultyFileSystem : public PosixFileSystem {
 public:
  // The calls that can be made to fail.
  enum class Call { kOpen, kRead, kWrite, kFsync, kFchmod, kClose, kRename };

  // The nth call (counting from 1) of that kind fails with the error.
  void failOn(Call call, int nth, int error) {
    failing_ = call;
    failingNth_ = nth;
    error_ = error;
    dies_ = false;
  }

  // The nth call (counting from 1) of that kind kills the process with
  // SIGKILL instead of being made.
  void dieOn(Call call, int nth) {
    failOn(call, nth, 0);
    dies_ = true;
  }

  // Every write takes at most this many bytes.
  void limitWrites(size_t bytes) { writeLimit_ = bytes; }

  int count(Call call) const {
    auto found = counts_.find(call);
    return found == counts_.end() ? 0 : found->second;
  }

  int open(const char* path, int flags, mode_t mode) override {
    if (fails(Call::kOpen)) return failed();
    return PosixFileSystem::open(path, flags, mode);
  }
  ssize_t read(int fd, void* buffer, size_t size) override {
    if (fails(Call::kRead)) return failed();
    return PosixFileSystem::read(fd, buffer, size);
  }
  ssize_t write(int fd, const void* data, size_t size) override {
    if (fails(Call::kWrite)) return failed();
    return PosixFileSystem::write(fd, data, size < writeLimit_ ? size : writeLimit_);
  }
  int fsync(int fd) override {
    if (fails(Call::kFsync)) return failed();
    return PosixFileSystem::fsync(fd);
  }
  int fchmod(int fd, mode_t mode) override {
    if (fails(Call::kFchmod)) return failed();
    return PosixFileSystem::fchmod(fd, mode);
  }
  // A failing close still closes, as close(2) does.
  int close(int fd) override {
    if (fails(Call::kClose)) {
      PosixFileSystem::close(fd);
      return failed();
    }
    return PosixFileSystem::close(fd);
  }
  int rename(const char* from, const char* to) override {
    if (fails(Call::kRename)) return failed();
    return PosixFileSystem::rename(from, to);
  }

 private:
  bool fails(Call call) { return ++counts_[call] == failingNth_ && call == failing_; }
  int failed() {
    if (dies_) ::raise(SIGKILL);
    errno = error_;
    return -1;
  }

  std::map<Call, int> counts_;
  Call failing_ = Call::kOpen;
  int failingNth_ = 0;  // no call fails
  int error_ = 0;
  bool dies_ = false;
  size_t writeLimit_ = static_cast<size_t>(-1);
};

// The real file system without rename, for tests that write onto a device
// such as /dev/full: should the writer ever take the device for a regular
// file, the test fails instead of replacing the device (tests may run as
// root).
class NoRenameFileSystem : public FaultyFileSystem {
 public:
  NoRenameFileSystem() { failOn(Call::kRename, 1, EPERM); }
};

#endif  // QUORVALE_TESTING_FAULTY_FILE_SYSTEM_H_
