#include "network/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int PosixFileSystem::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

ssize_t PosixFileSystem::read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }

ssize_t PosixFileSystem::write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }

int PosixFileSystem::fsync(int fd) { return ::fsync(fd); }

int PosixFileSystem::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }

int PosixFileSystem::close(int fd) { return ::close(fd); }

int PosixFileSystem::fstat(int fd, struct stat* info) { return ::fstat(fd, info); }

int PosixFileSystem::lstat(const char* path, struct stat* info) { return ::lstat(path, info); }

int PosixFileSystem::rename(const char* from, const char* to) { return std::rename(from, to); }

int PosixFileSystem::unlink(const char* path) { return ::unlink(path); }

int PosixFileSystem::readlink(const char* path, std::string* text) {
  // Links made by others may be longer than any buffer guessed in advance.
  for (size_t size = 256;; size *= 2) {
    text->resize(size);
    ssize_t length = ::readlink(path, text->data(), size);
    if (length < 0) return -1;
    if (static_cast<size_t>(length) < size) {
      text->resize(static_cast<size_t>(length));
      return 0;
    }
  }
}

int PosixFileSystem::listFolder(const char* path, std::vector<std::string>* names) {
  DIR* folder = ::opendir(path);
  if (folder == nullptr) return -1;
  names->clear();
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names->push_back(entry->d_name);
    }
  }
  int error = errno;
  ::closedir(folder);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return 0;
}

const char* PosixFileSystem::map(int fd, off_t offset, size_t size) {
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, offset);
  return data == MAP_FAILED ? nullptr : static_cast<const char*>(data);
}

int PosixFileSystem::unmap(const char* data, size_t size) { return ::munmap(const_cast<char*>(data), size); }

namespace {

bool isReadable(int fd) {
  pollfd wait = {fd, POLLIN, 0};
  return ::poll(&wait, 1, 0) == 1;
}

}  // namespace

int InterruptibleFileSystem::open(const char* path, int flags, mode_t mode) {
  if (isReadable(wakeFd_)) {
    errno = ECANCELED;
    return -1;
  }
  // Without O_NONBLOCK, opening a FIFO for reading waits for a writer, out
  // of reach of poll. With it, a read before the first writer came would
  // give an end of file: read therefore polls first, and poll waits for
  // that writer.
  if ((flags & O_ACCMODE) == O_RDONLY) flags |= O_NONBLOCK;
  return inner_.open(path, flags, mode);
}

ssize_t InterruptibleFileSystem::read(int fd, void* buffer, size_t size) {
  for (;;) {
    if (waitForData(fd)) {
      errno = ECANCELED;
      return -1;
    }
    ssize_t got = inner_.read(fd, buffer, size);
    // Woken for nothing: a pipe's other reader took the data first.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return got;
  }
}

const char* InterruptibleFileSystem::map(int fd, off_t offset, size_t size) {
  if (isReadable(wakeFd_)) {
    errno = ECANCELED;
    return nullptr;
  }
  return inner_.map(fd, offset, size);
}

bool InterruptibleFileSystem::waitForData(int fd) {
  pollfd waits[2] = {{wakeFd_, POLLIN, 0}, {fd, POLLIN, 0}};
  for (;;) {
    int ready = ::poll(waits, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // A poll that failed leaves the answer to read.
    if (ready < 0) return false;
    // Data, or POLLHUP, POLLERR or POLLNVAL on fd, which read reports.
    return waits[0].revents != 0;
  }
}

FileSystem& systemFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}
