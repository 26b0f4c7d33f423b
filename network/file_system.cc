#include "network/file_system.h"

#include <dirent.h>
#include <fcntl.h>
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

FileSystem& systemFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}
