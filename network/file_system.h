#ifndef QUORVALE_NETWORK_FILE_SYSTEM_H_
#define QUORVALE_NETWORK_FILE_SYSTEM_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

// The operating-system file calls that the data file and the graph export
// go through, so that a test can put a fake in place and make any one of
// them fail. Each call behaves as the POSIX call of the same name: on
// failure it returns -1 and sets errno.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual int open(const char* path, int flags, mode_t mode) = 0;
  virtual ssize_t read(int fd, void* buffer, size_t size) = 0;
  virtual ssize_t write(int fd, const void* data, size_t size) = 0;
  virtual int fsync(int fd) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
  virtual int close(int fd) = 0;
  virtual int lstat(const char* path, struct stat* info) = 0;
  virtual int rename(const char* from, const char* to) = 0;
  virtual int unlink(const char* path) = 0;
  // The text of a symbolic link, whole (readlink(2) without its size limit).
  virtual int readlink(const char* path, std::string* text) = 0;
  // The names in a folder, "." and ".." left out, in no particular order.
  virtual int listFolder(const char* path, std::vector<std::string>* names) = 0;
};

// Passes every call on to the operating system.
class PosixFileSystem : public FileSystem {
 public:
  int open(const char* path, int flags, mode_t mode) override;
  ssize_t read(int fd, void* buffer, size_t size) override;
  ssize_t write(int fd, const void* data, size_t size) override;
  int fsync(int fd) override;
  int fchmod(int fd, mode_t mode) override;
  int close(int fd) override;
  int lstat(const char* path, struct stat* info) override;
  int rename(const char* from, const char* to) override;
  int unlink(const char* path) override;
  int readlink(const char* path, std::string* text) override;
  int listFolder(const char* path, std::vector<std::string>* names) override;
};

// The process's one PosixFileSystem.
FileSystem& systemFileSystem();

#endif  // QUORVALE_NETWORK_FILE_SYSTEM_H_
