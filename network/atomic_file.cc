#include "network/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

// The folder part of a path, with its final slash ("" for a bare name).
std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Tells temporary files of one process apart.
unsigned nextTemporaryNumber() {
  static unsigned counter = 0;
  return counter++;
}

}  // namespace

AtomicFile::AtomicFile(FileSystem& fileSystem, std::string path, size_t bufferSize)
    : fileSystem_(fileSystem),
      path_(std::move(path)),
      bufferSize_(bufferSize),
      buffer_(std::make_unique<char[]>(bufferSize)) {}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) fileSystem_.close(fd_);
  if (!temporaryPath_.empty() && !renamed_) fileSystem_.unlink(temporaryPath_.c_str());
}

Status AtomicFile::open() {
  struct stat info;
  if (fileSystem_.lstat(path_.c_str(), &info) == 0) {
    if (S_ISREG(info.st_mode)) return createTemporary(info.st_mode & 0777, true);
    fd_ = fileSystem_.open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) return fail("cannot open for writing", errno);
    return Status::Ok();
  }
  if (errno != ENOENT) return fail("cannot look at the file", errno);
  return createTemporary(0, false);
}

Status AtomicFile::createTemporary(mode_t keepMode, bool keepsMode) {
  const std::string folder = folderOf(path_);
  const std::string base = path_.substr(folder.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporaryPath_ = folder + "." + base + "." + std::to_string(getpid()) + "." +
                     std::to_string(nextTemporaryNumber()) + ".tmp";
    fd_ = fileSystem_.open(temporaryPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) break;
    if (errno != EEXIST) break;
  }
  if (fd_ < 0) {
    int error = errno;
    std::string action = "cannot create temporary file '" + temporaryPath_ + "'";
    temporaryPath_.clear();
    return fail(action, error);
  }
  if (keepsMode && fileSystem_.fchmod(fd_, keepMode) != 0) return fail("cannot set the file's mode", errno);
  return Status::Ok();
}

Status AtomicFile::commit() {
  flush();
  if (writeError_ != 0) return fail("write failed", writeError_);
  if (!temporaryPath_.empty() && fileSystem_.fsync(fd_) != 0) return fail("fsync failed", errno);
  int closed = fileSystem_.close(fd_);
  fd_ = -1;
  if (closed != 0) return fail("close failed", errno);
  if (temporaryPath_.empty()) return Status::Ok();

  if (fileSystem_.rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
    return fail("cannot rename '" + temporaryPath_ + "' over it", errno);
  }
  renamed_ = true;
  syncFolder();
  return Status::Ok();
}

// The rename is already done, so a folder that cannot be synced (some file
// systems refuse) does not make the save fail.
void AtomicFile::syncFolder() {
  std::string folder = folderOf(path_);
  if (folder.empty()) folder = ".";
  int fd = fileSystem_.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  fileSystem_.fsync(fd);
  fileSystem_.close(fd);
}

Status AtomicFile::fail(const std::string& action, int error) {
  return Status::Error(path_ + ": " + action + ": " + std::strerror(error));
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
    }
  }
}
