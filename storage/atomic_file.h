#ifndef QUORVALE_STORAGE_ATOMIC_FILE_H_
#define QUORVALE_STORAGE_ATOMIC_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "storage/file_system.h"
#include "util/interrupt.h"
#include "util/status.h"

// Writes a new version of a file through a large buffer.
//
// A regular file, or a path where no file exists yet, is replaced
// atomically: the bytes go to a temporary file in the same folder, which is
// synced to disk and renamed over the target only when every write has
// succeeded. The target therefore holds either its old content or the whole
// new one, and a failed save leaves no temporary file behind. A replaced
// file keeps its permission bits; a new one gets those of any newly created
// file (0666 less the umask). A symbolic link is followed to the file it
// leads to, which is replaced (or created) in its own folder; the link stays.
//
// While a temporary file is written, every kWritebackBytes written are sent
// on to the disk at once, so that the sync at the end waits only for the
// last of them, not for the whole file.
//
// The temporary file has a hidden name of fixed length (kTemporaryNameLength),
// so that it fits wherever the target's own name does. It names the process
// that made it: a save first removes what earlier saves of the same target
// left behind when their processes are gone (killed part-way, say).
//
// While a temporary file exists it is marked for removal by a second Ctrl-C
// of the file system's interrupt, if it has one (see
// RemovedOnSecondInterrupt), which would otherwise leave it behind.
//
// Anything else is written in place, with the same checks: a device or a
// pipe, and a link in or into /proc, which stands for a file that a process
// has open (as /dev/stdout does), which no rename would reach.
class AtomicFile {
 public:
  static constexpr size_t kDefaultBufferSize = size_t{1} << 20;
  static constexpr off_t kWritebackBytes = off_t{8} << 20;
  // ".quorvale-", 16 hex digits naming the target, "-", a 10-digit process
  // id, "-", a 2-digit attempt, ".tmp".
  static constexpr size_t kTemporaryNameLength = 44;

  // bufferSize must be at least 16.
  AtomicFile(FileSystem& fileSystem, std::string path, size_t bufferSize = kDefaultBufferSize);
  // Abandons a file that was not committed: its temporary file is removed.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file, or opens the target for writing in place.
  // Called once, before anything else.
  Status open();

  // Add bytes to the file. A failed write is remembered and reported by
  // commit; the appends after it do nothing.
  void append(std::string_view bytes) {
    if (bytes.size() <= bufferSize_ - used_) {
      std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
    } else {
      appendLarge(bytes);
    }
  }
  void append(char byte) {
    if (used_ == bufferSize_) flush();
    buffer_[used_++] = byte;
  }
  // Writes the number as "%d" prints it.
  void appendNumber(int32_t value) {
    if (bufferSize_ - used_ < kMaxNumberLength) flush();
    used_ += formatNumber(value, buffer_.get() + used_);
  }

  // Writes out the buffer and closes the file, for a replaced file syncing
  // the temporary file first, but does not rename it yet: whatever a full or
  // failing disk makes fail has failed once this returns. Saves of several
  // files finish each before committing any. Called at most once, after an
  // open that succeeded; commit calls it when it was not called.
  Status finish();

  // Finishes the file when that was not done, then for a replaced file
  // renames the temporary file over the target. Called once, after an open
  // that succeeded (and a finish that succeeded, if finish was called).
  Status commit();

  // The file that commit replaces, the path with its links followed; empty
  // for a file written in place. Known once open has succeeded.
  std::string replacedFile() const { return temporaryPath_.empty() ? std::string() : target_; }

  // In place of commit, for a caller that puts the new version in place
  // itself: finishes the file when that was not done, then hands over the
  // temporary file, which then holds the whole new version, in
  // *temporaryPath: the caller renames it over the target or removes it.
  // For a file written in place the path is empty. Called once, as commit.
  Status release(std::string* temporaryPath);

 private:
  static constexpr size_t kMaxNumberLength = 11;  // "-2147483648"

  static size_t formatNumber(int32_t value, char* out);
  void appendLarge(std::string_view bytes);
  void flush();
  Status fail(const std::string& action, int error);
  Status openInPlace();
  Status createTemporary(mode_t keepMode, bool keepsMode);
  void removeStaleTemporaries(const std::string& folder, const std::string& prefix);
  void syncFolder();

  FileSystem& fileSystem_;
  const std::string path_;
  std::string target_;                                 // path_ with its symbolic links followed: the file replaced
  std::string temporaryPath_;                          // empty when writing in place
  std::unique_ptr<RemovedOnSecondInterrupt> removal_;  // marks temporaryPath_ while it may exist
  int fd_ = -1;
  bool finished_ = false;
  bool renamed_ = false;     // or handed over by release
  int writeError_ = 0;       // errno of the first failed write, or 0
  off_t written_ = 0;        // bytes written to fd_
  off_t writebackFrom_ = 0;  // the first byte not yet sent on to the disk

  const size_t bufferSize_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
};

#endif  // QUORVALE_STORAGE_ATOMIC_FILE_H_
