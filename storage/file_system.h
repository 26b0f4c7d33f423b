#ifndef QUORVALE_STORAGE_FILE_SYSTEM_H_
#define QUORVALE_STORAGE_FILE_SYSTEM_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

class Interrupt;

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
  // Starts writing out size bytes of the file from offset to its disk and
  // returns without waiting for them, as sync_file_range(2) with
  // SYNC_FILE_RANGE_WRITE does: a later fsync then has less to wait for.
  virtual int startWriteback(int fd, off_t offset, off_t size) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
  virtual int close(int fd) = 0;
  virtual int fstat(int fd, struct stat* info) = 0;
  virtual int lstat(const char* path, struct stat* info) = 0;
  virtual int rename(const char* from, const char* to) = 0;
  virtual int unlink(const char* path) = 0;
  // The text of a symbolic link, whole (readlink(2) without its size limit).
  virtual int readlink(const char* path, std::string* text) = 0;
  // The names in a folder, "." and ".." left out, in no particular order.
  virtual int listFolder(const char* path, std::vector<std::string>* names) = 0;
  // Maps size bytes (size > 0) of an open regular file from offset, a
  // multiple of the page size, for reading, as mmap(2) with PROT_READ and
  // MAP_PRIVATE does, its pages read in at once. Returns null on failure.
  // The caller guarantees that the file does not shrink while the bytes
  // are mapped: a byte past its end would end the process (SIGBUS).
  virtual const char* map(int fd, off_t offset, size_t size) = 0;
  // Ends a mapping that map gave, with the size it was given.
  virtual int unmap(const char* data, size_t size) = 0;

  // The Ctrl-C that this file system's calls give way to, if any: a save
  // marks its temporary file with it for the second Ctrl-C to remove.
  virtual Interrupt* interrupt() { return nullptr; }
};

// Passes every call on to the operating system.
class PosixFileSystem : public FileSystem {
 public:
  int open(const char* path, int flags, mode_t mode) override;
  ssize_t read(int fd, void* buffer, size_t size) override;
  ssize_t write(int fd, const void* data, size_t size) override;
  int fsync(int fd) override;
  int startWriteback(int fd, off_t offset, off_t size) override;
  int fchmod(int fd, mode_t mode) override;
  int close(int fd) override;
  int fstat(int fd, struct stat* info) override;
  int lstat(const char* path, struct stat* info) override;
  int rename(const char* from, const char* to) override;
  int unlink(const char* path) override;
  int readlink(const char* path, std::string* text) override;
  int listFolder(const char* path, std::vector<std::string>* names) override;
  const char* map(int fd, off_t offset, size_t size) override;
  int unmap(const char* data, size_t size) override;
};

// Passes every call on to another file system; a file system that changes
// a few calls derives from it. The caller keeps inner alive while this lives.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

  int open(const char* path, int flags, mode_t mode) override { return inner_.open(path, flags, mode); }
  ssize_t read(int fd, void* buffer, size_t size) override { return inner_.read(fd, buffer, size); }
  ssize_t write(int fd, const void* data, size_t size) override { return inner_.write(fd, data, size); }
  int fsync(int fd) override { return inner_.fsync(fd); }
  int startWriteback(int fd, off_t offset, off_t size) override { return inner_.startWriteback(fd, offset, size); }
  int fchmod(int fd, mode_t mode) override { return inner_.fchmod(fd, mode); }
  int close(int fd) override { return inner_.close(fd); }
  int fstat(int fd, struct stat* info) override { return inner_.fstat(fd, info); }
  int lstat(const char* path, struct stat* info) override { return inner_.lstat(path, info); }
  int rename(const char* from, const char* to) override { return inner_.rename(from, to); }
  int unlink(const char* path) override { return inner_.unlink(path); }
  int readlink(const char* path, std::string* text) override { return inner_.readlink(path, text); }
  int listFolder(const char* path, std::vector<std::string>* names) override { return inner_.listFolder(path, names); }
  const char* map(int fd, off_t offset, size_t size) override { return inner_.map(fd, offset, size); }
  int unmap(const char* data, size_t size) override { return inner_.unmap(data, size); }
  Interrupt* interrupt() override { return inner_.interrupt(); }

 protected:
  FileSystem& inner_;
};

// Another file system whose waits give way to a Ctrl-C.
//
// Reading: open for reading adds O_NONBLOCK, so that opening a FIFO that no
// process writes does not block; read waits with poll until the descriptor
// has something to give (data, or its end) or the interrupt comes, whichever
// comes first. Once the interrupt has come, open for reading, read and map
// fail with ECANCELED.
//
// Writing: a save goes on after a Ctrl-C, so that nothing gathered is lost,
// unless it waits on a FIFO that nobody reads. open for writing adds
// O_NONBLOCK; a FIFO that no process reads yet is asked again every few
// milliseconds until one does, or fails with ECANCELED once the interrupt
// has come. A write that would block waits for room; once the interrupt has
// come, it fails with ECANCELED when no room comes within kStalledWriteMs
// (the reader has stopped reading).
//
// Every other call is passed on as it is. The caller keeps inner and
// interrupt alive while this lives, and gives read and write only
// descriptors that this open returned.
class InterruptibleFileSystem : public ForwardingFileSystem {
 public:
  static constexpr int kStalledWriteMs = 1000;

  InterruptibleFileSystem(FileSystem& inner, Interrupt& interrupt)
      : ForwardingFileSystem(inner), interrupt_(interrupt) {}

  int open(const char* path, int flags, mode_t mode) override;
  ssize_t read(int fd, void* buffer, size_t size) override;
  ssize_t write(int fd, const void* data, size_t size) override;
  Interrupt* interrupt() override { return &interrupt_; }
  const char* map(int fd, off_t offset, size_t size) override;

 private:
  // Waits for fd to be readable, or for the interrupt; true on the interrupt.
  bool waitForData(int fd);
  // Opens a file for writing, waiting for a FIFO's reader as described.
  int openForWriting(const char* path, int flags, mode_t mode);
  // Waits for room to write on fd; false when the write is to give up.
  bool waitForRoom(int fd);

  Interrupt& interrupt_;
};

// The process's one PosixFileSystem.
FileSystem& systemFileSystem();

#endif  // QUORVALE_STORAGE_FILE_SYSTEM_H_
