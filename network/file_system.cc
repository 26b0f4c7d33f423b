#include "network/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int PosixFileSystem::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

ssize_t PosixFileSystem::read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }

ssize_t PosixFileSystem::write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }

int PosixFileSystem::fsync(int fd) { return ::fsync(fd); }

int PosixFileSystem::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }

int PosixFileSystem::close(int fd) { return ::close(fd); }

int PosixFileSystem::lstat(const char* path, struct stat* info) { return ::lstat(path, info); }

int PosixFileSystem::rename(const char* from, const char* to) { return std::rename(from, to); }

int PosixFileSystem::unlink(const char* path) { return ::unlink(path); }

FileSystem& systemFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}
