/*
 * Reads byte ranges from memory or, through pread, from a descriptor; no read moves a shared
 * position, so calls do not depend on each other.
 */
#include "archive/byte_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

Status MemoryBytes::readAt(uint64_t offset, char* data, size_t size, size_t* got) const {
  *got = 0;
  // Past the end, the subtraction below would wrap around to a huge size.
  if (offset >= bytes_.size()) return Status::Ok();
  *got = std::min<uint64_t>(size, bytes_.size() - offset);
  std::memcpy(data, bytes_.data() + offset, *got);
  return Status::Ok();
}

FileBytes::~FileBytes() {
  if (owned_) ::close(fd_);
}

Status FileBytes::open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return Status::FromErrno(errno, "cannot open " + path);
  // Set only after a successful open, so the destructor closes nothing else.
  owned_ = true;
  return Status::Ok();
}

Status FileBytes::readAt(uint64_t offset, char* data, size_t size, size_t* got) const {
  for (;;) {
    ssize_t read = ::pread(fd_, data, size, static_cast<off_t>(offset));
    if (read >= 0) {
      *got = static_cast<size_t>(read);
      return Status::Ok();
    }
    // A read interrupted by a signal is tried again.
    if (errno != EINTR) {
      *got = 0;
      return Status::FromErrno(errno, "cannot read at offset " + std::to_string(offset));
    }
  }
}
