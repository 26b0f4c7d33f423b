#include "storage/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "util/text_hash.h"

namespace {

// As many links as Linux follows in one path (MAXSYMLINKS).
constexpr int kMaxLinks = 40;

// The folder part of a path, with its final slash ("" for a bare name).
std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The start of the temporary names for one target name: ".quorvale-", the
// name's 64-bit FNV-1a hash in hex, and "-".
std::string temporaryPrefix(const std::string& targetName) {
  char text[32];
  std::snprintf(text, sizeof text, ".quorvale-%016llx-", static_cast<unsigned long long>(textHash(targetName)));
  return text;
}

std::string temporaryName(const std::string& prefix, pid_t owner, int attempt) {
  char text[32];
  std::snprintf(text, sizeof text, "%010d-%02d.tmp", static_cast<int>(owner), attempt);
  return prefix + text;
}

// The process that made a temporary file of this prefix, or 0 when the name
// is no such file.
pid_t temporaryOwner(const std::string& name, const std::string& prefix) {
  if (name.size() != AtomicFile::kTemporaryNameLength || !name.starts_with(prefix) || !name.ends_with(".tmp")) {
    return 0;
  }
  pid_t owner = 0;
  for (size_t at = prefix.size(); at < prefix.size() + 10; ++at) {
    if (name[at] < '0' || name[at] > '9') return 0;
    owner = owner * 10 + (name[at] - '0');
  }
  return owner;
}

bool processIsGone(pid_t process) { return ::kill(process, 0) != 0 && errno == ESRCH; }

}  // namespace

AtomicFile::AtomicFile(FileSystem& fileSystem, std::string path, size_t bufferSize)
    : fileSystem_(fileSystem),
      path_(std::move(path)),
      bufferSize_(bufferSize),
      buffer_(std::make_unique<char[]>(bufferSize)) {}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) fileSystem_.close(fd_);
  if (!temporaryPath_.empty() && !renamed_) fileSystem_.unlink(temporaryPath_.c_str());
  removal_.reset();
}

Status AtomicFile::open() {
  if (path_.empty()) return Status::InvalidArgument("cannot save: the file name is empty");
  target_ = path_;
  for (int links = 0;; ++links) {
    struct stat info;
    if (fileSystem_.lstat(target_.c_str(), &info) != 0) {
      if (errno == ENOENT) return createTemporary(0, false);
      return fail(target_ == path_ ? "cannot look at the file" : "cannot look at '" + target_ + "'", errno);
    }
    if (S_ISREG(info.st_mode)) return createTemporary(info.st_mode & 0777, true);
    if (!S_ISLNK(info.st_mode)) return openInPlace();
    if (links == kMaxLinks) return fail("cannot follow its symbolic links", ELOOP);
    std::string text;
    if (fileSystem_.readlink(target_.c_str(), &text) != 0) {
      return fail("cannot read the symbolic link '" + target_ + "'", errno);
    }
    std::string next = text.starts_with('/') ? text : folderOf(target_) + text;
    if (target_.starts_with("/proc/") || next.starts_with("/proc/")) return openInPlace();
    target_ = std::move(next);
  }
}

Status AtomicFile::openInPlace() {
  fd_ = fileSystem_.open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return fail("cannot open for writing", errno);
  return Status::Ok();
}

Status AtomicFile::createTemporary(mode_t keepMode, bool keepsMode) {
  const std::string folder = folderOf(target_);
  const std::string prefix = temporaryPrefix(target_.substr(folder.size()));
  removeStaleTemporaries(folder, prefix);
  // A name is taken only when a process of the same id left it behind.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporaryPath_ = folder + temporaryName(prefix, getpid(), attempt);
    // Marked before it is made, so that it never exists unmarked. A name
    // found taken (left by a process gone that had the same id) is marked
    // only until the next name is tried.
    if (Interrupt* interrupt = fileSystem_.interrupt()) {
      removal_ = std::make_unique<RemovedOnSecondInterrupt>(*interrupt, temporaryPath_);
    }
    fd_ = fileSystem_.open(temporaryPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ < 0) {
    int error = errno;
    std::string action = "cannot create temporary file '" + temporaryPath_ + "'";
    removal_.reset();
    temporaryPath_.clear();
    return fail(action, error);
  }
  if (keepsMode && fileSystem_.fchmod(fd_, keepMode) != 0) return fail("cannot set the file's mode", errno);
  return Status::Ok();
}

// Best effort: a folder that cannot be listed, or a file that cannot be
// removed, does not stop the save.
void AtomicFile::removeStaleTemporaries(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  if (fileSystem_.listFolder(folder.empty() ? "." : folder.c_str(), &names) != 0) return;
  for (const std::string& name : names) {
    pid_t owner = temporaryOwner(name, prefix);
    if (owner > 0 && owner != getpid() && processIsGone(owner)) fileSystem_.unlink((folder + name).c_str());
  }
}

Status AtomicFile::finish() {
  finished_ = true;
  flush();
  if (writeError_ != 0) return fail("write failed", writeError_);
  if (!temporaryPath_.empty() && fileSystem_.fsync(fd_) != 0) return fail("fsync failed", errno);
  int closed = fileSystem_.close(fd_);
  fd_ = -1;
  if (closed != 0) return fail("close failed", errno);
  return Status::Ok();
}

Status AtomicFile::commit() {
  if (!finished_) {
    if (Status s = finish(); !s.ok()) return s;
  }
  if (temporaryPath_.empty()) return Status::Ok();

  if (fileSystem_.rename(temporaryPath_.c_str(), target_.c_str()) != 0) {
    return fail("cannot rename '" + temporaryPath_ + "' over " + (target_ == path_ ? "it" : "'" + target_ + "'"),
                errno);
  }
  renamed_ = true;
  removal_.reset();
  syncFolder();
  return Status::Ok();
}

Status AtomicFile::release(std::string* temporaryPath) {
  temporaryPath->clear();
  if (!finished_) {
    if (Status s = finish(); !s.ok()) return s;
  }
  *temporaryPath = temporaryPath_;
  renamed_ = true;
  removal_.reset();
  return Status::Ok();
}

// The rename is already done, so a folder that cannot be synced (some file
// systems refuse) does not make the save fail.
void AtomicFile::syncFolder() {
  std::string folder = folderOf(target_);
  if (folder.empty()) folder = ".";
  int fd = fileSystem_.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  fileSystem_.fsync(fd);
  fileSystem_.close(fd);
}

Status AtomicFile::fail(const std::string& action, int error) {
  return Status::FromErrno(error, path_ + ": " + action);
}

size_t AtomicFile::formatNumber(int32_t value, char* out) {
  char digits[kMaxNumberLength];
  size_t count = 0;
  // Work in unsigned so that -2147483648 has a magnitude.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t length = 0;
  if (value < 0) out[length++] = '-';
  while (count > 0) out[length++] = digits[--count];
  return length;
}

void AtomicFile::appendLarge(std::string_view bytes) {
  while (!bytes.empty()) {
    if (used_ == bufferSize_) flush();
    size_t part = std::min(bytes.size(), bufferSize_ - used_);
    std::memcpy(buffer_.get() + used_, bytes.data(), part);
    used_ += part;
    bytes.remove_prefix(part);
  }
}

void AtomicFile::flush() {
  const char* data = buffer_.get();
  size_t left = used_;
  used_ = 0;
  while (left > 0 && writeError_ == 0) {
    ssize_t written = fileSystem_.write(fd_, data, left);
    if (written < 0) {
      if (errno != EINTR) writeError_ = errno;
    } else if (written == 0) {
      writeError_ = EIO;
    } else {
      data += written;
      left -= static_cast<size_t>(written);
      written_ += written;
    }
  }
  // Best effort: the fsync of finish is what tells whether the bytes are on
  // the disk.
  if (!temporaryPath_.empty() && written_ - writebackFrom_ >= kWritebackBytes) {
    fileSystem_.startWriteback(fd_, writebackFrom_, written_ - writebackFrom_);
    writebackFrom_ = written_;
  }
}
