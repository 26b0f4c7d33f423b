#include "storage/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "util/interrupt.h"

int PosixFileSystem::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

ssize_t PosixFileSystem::read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }

ssize_t PosixFileSystem::write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }

int PosixFileSystem::fsync(int fd) { return ::fsync(fd); }

int PosixFileSystem::startWriteback(int fd, off_t offset, off_t size) {
  return ::sync_file_range(fd, offset, size, SYNC_FILE_RANGE_WRITE);
}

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

int InterruptibleFileSystem::open(const char* path, int flags, mode_t mode) {
  if ((flags & O_ACCMODE) != O_RDONLY) return openForWriting(path, flags, mode);
  // A folder is opened to be synced after a save, which goes on after a
  // Ctrl-C; it never waits.
  if ((flags & O_DIRECTORY) == 0 && interrupt_.requested()) {
    errno = ECANCELED;
    return -1;
  }
  // Without O_NONBLOCK, opening a FIFO for reading waits for a writer, out
  // of reach of poll. With it, a read before the first writer came would
  // give an end of file: read therefore polls first, and poll waits for
  // that writer.
  return inner_.open(path, flags | O_NONBLOCK, mode);
}

int InterruptibleFileSystem::openForWriting(const char* path, int flags, mode_t mode) {
  // How often a FIFO is asked again for a reader: no event tells of one.
  constexpr int kReaderPollMs = 20;
  for (;;) {
    int fd = inner_.open(path, flags | O_NONBLOCK, mode);
    if (fd >= 0 || errno != ENXIO) return fd;
    // A FIFO that nobody has open for reading.
    if (interrupt_.requested()) {
      errno = ECANCELED;
      return -1;
    }
    pollfd wake = {interrupt_.wakeFd(), POLLIN, 0};
    ::poll(&wake, 1, kReaderPollMs);
  }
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

ssize_t InterruptibleFileSystem::write(int fd, const void* data, size_t size) {
  for (;;) {
    ssize_t wrote = inner_.write(fd, data, size);
    if (wrote >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return wrote;
    if (!waitForRoom(fd)) {
      errno = ECANCELED;
      return -1;
    }
  }
}

const char* InterruptibleFileSystem::map(int fd, off_t offset, size_t size) {
  if (interrupt_.requested()) {
    errno = ECANCELED;
    return nullptr;
  }
  return inner_.map(fd, offset, size);
}

bool InterruptibleFileSystem::waitForData(int fd) {
  pollfd waits[2] = {{interrupt_.wakeFd(), POLLIN, 0}, {fd, POLLIN, 0}};
  for (;;) {
    int ready = ::poll(waits, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // A poll that failed leaves the answer to read.
    if (ready < 0) return false;
    // Data, or POLLHUP, POLLERR or POLLNVAL on fd, which read reports.
    return waits[0].revents != 0;
  }
}

bool InterruptibleFileSystem::waitForRoom(int fd) {
  for (;;) {
    const bool interrupted = interrupt_.requested();
    // Before the interrupt, its wake ends the wait; after it, only room or
    // a reader that has stopped reading.
    pollfd waits[2] = {{fd, POLLOUT, 0}, {interrupt_.wakeFd(), POLLIN, 0}};
    int ready = ::poll(waits, interrupted ? 1 : 2, interrupted ? kStalledWriteMs : -1);
    if (ready < 0 && errno == EINTR) continue;
    // A poll that failed leaves the answer to write.
    if (ready < 0) return true;
    if (waits[0].revents != 0) return true;  // room, or an error that write reports
    if (interrupted) return false;           // no room in kStalledWriteMs
    // Woken by the interrupt: wait again, now for room alone.
  }
}

FileSystem& systemFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}
