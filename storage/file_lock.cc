#include "storage/file_lock.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "util/text_hash.h"

namespace {

// Links followed at the end of a path before giving up, as the system's
// own limit on links in a path lookup.
constexpr int kMaxLinks = 40;

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool realPath(const std::string& path, std::string* resolved) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return false;
  *resolved = buffer;
  return true;
}

}  // namespace

Status resolveTarget(const std::string& path, std::string* target) {
  std::string current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat info;
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      std::string folder;
      if (!realPath(folderOf(current), &folder)) {
        return Status::FromErrno(errno, "the folder '" + folderOf(current) + "'");
      }
      *target = (folder == "/" ? "" : folder) + "/" + nameOf(current);
      return Status::Ok();
    }
    std::string text(PATH_MAX, '\0');
    const ssize_t size = ::readlink(current.c_str(), text.data(), text.size());
    if (size < 0) return Status::FromErrno(errno, "'" + current + "'");
    text.resize(static_cast<size_t>(size));
    current = text.starts_with('/') ? text : folderOf(current) + "/" + text;
  }
  return Status::FromErrno(ELOOP, "'" + path + "'");
}

std::string FileLock::lockPathOf(const std::string& target) {
  char name[40];
  std::snprintf(name, sizeof name, ".quorvale-%016" PRIx64 ".lock", textHash(nameOf(target)));
  return folderOf(target) + "/" + name;
}

FileLock::~FileLock() { release(); }

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_), lockPath_(std::move(other.lockPath_)) {
  other.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    lockPath_ = std::move(other.lockPath_);
    other.fd_ = -1;
  }
  return *this;
}

Status FileLock::acquire(const std::string& target, pid_t* holder) {
  const std::string lockPath = lockPathOf(target);
  // The lock file may be removed by the run that held it between our open
  // and our lock: a lock won on a file that is no longer at the path is
  // worth nothing, so it is tried again on the file now there.
  for (;;) {
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return Status::FromErrno(errno, "cannot make the lock file '" + lockPath + "'");
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &whole) != 0) {
      const int error = errno;
      if (error != EAGAIN && error != EACCES) {
        ::close(fd);
        return Status::FromErrno(error, "cannot lock '" + lockPath + "'");
      }
      // The holder writes its process id once it has the lock: a holder
      // that has not yet done so is named as unknown.
      char text[24] = {};
      const ssize_t size = ::pread(fd, text, sizeof text - 1, 0);
      ::close(fd);
      if (holder != nullptr) *holder = size > 0 ? static_cast<pid_t>(std::atol(text)) : 0;
      return Status::InvalidArgument("'" + target + "' is in use by another run");
    }
    struct stat held, now;
    if (::fstat(fd, &held) == 0 && ::lstat(lockPath.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
        held.st_ino == now.st_ino) {
      const std::string pid = std::to_string(::getpid()) + "\n";
      if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        const int error = errno;
        ::unlink(lockPath.c_str());
        ::close(fd);
        return Status::FromErrno(error, "cannot write the lock file '" + lockPath + "'");
      }
      fd_ = fd;
      lockPath_ = lockPath;
      return Status::Ok();
    }
    ::close(fd);
  }
}

void FileLock::release() {
  if (fd_ < 0) return;
  // Removed while still locked, so that whoever opened it meanwhile finds,
  // once it has the lock, that the file is gone, and makes another.
  ::unlink(lockPath_.c_str());
  ::close(fd_);
  fd_ = -1;
}
