#ifndef QUORVALE_STORAGE_FILE_LOCK_H_
#define QUORVALE_STORAGE_FILE_LOCK_H_

#include <sys/types.h>

#include <string>

#include "util/status.h"

// Where a file that a run writes really is: the path with its folder's
// symbolic links resolved, and a link at the end followed to the file it
// leads to (where a save replaces it), whether or not that file exists yet.
// Gives NotFound, naming the folder, when the folder does not exist.
Status resolveTarget(const std::string& path, std::string* target);

// The claim of one run on a file that it writes: an advisory lock (an open
// file description lock of fcntl) on a hidden file beside the target,
// ".quorvale-<16 hex digits>.lock", the digits a hash of the target's
// name, which holds the process id of the run. The system frees the lock
// when the last descriptor of it is closed, so a killed run leaves nothing
// that holds (a child process forked while it is held holds it too, until
// it ends); the lock file itself is removed when the claim is let go.
//
// The caller holds one claim a target in a process: two descriptions of
// the same lock file exclude each other even there.
class FileLock {
 public:
  FileLock() = default;
  // Lets the claim go.
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Claims target, a path that resolveTarget gave. When another process
  // holds it, fails with InvalidArgument and *holder (if given) set to that
  // process's id; any other failure is an IOError. Called on a FileLock
  // that holds nothing.
  Status acquire(const std::string& target, pid_t* holder = nullptr);

  bool held() const { return fd_ >= 0; }
  // The lock file beside target.
  static std::string lockPathOf(const std::string& target);

 private:
  void release();

  int fd_ = -1;
  std::string lockPath_;
};

#endif  // QUORVALE_STORAGE_FILE_LOCK_H_
