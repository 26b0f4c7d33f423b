#include "driver/run_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

std::string folderOf(const std::string& target) {
  const size_t slash = target.rfind('/');
  return slash == 0 ? "/" : target.substr(0, slash);
}

}  // namespace

Status checkOutput(const char* what, const std::string& path, OutputPlace* place) {
  const std::string name = std::string(what) + ": ";
  place->what = what;
  if (path.empty()) return Status::InvalidArgument(name + "the file name is empty");
  struct stat info;
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) return Status::InvalidArgument(name + "'" + path + "' is a folder, not a file");
    place->target.clear();
    return Status::Ok();
  }
  std::string target;
  Status resolved = resolveTarget(path, &target);
  if (!resolved.ok()) {
    return Status::InvalidArgument(name + "cannot save '" + path + "': " + resolved.message());
  }
  const std::string folder = folderOf(target);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return Status::InvalidArgument(name + "cannot save '" + path + "': the folder '" + folder +
                                   "' cannot be written: " + std::strerror(errno));
  }
  place->target = target;
  return Status::Ok();
}

bool holdsData(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info;
  bool holds = false;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    static constexpr char kNoOne[] = "0 people\n";
    char start[sizeof kNoOne] = {};
    const ssize_t size = ::read(fd, start, sizeof start);
    holds = !(size == static_cast<ssize_t>(sizeof kNoOne - 1) && std::memcmp(start, kNoOne, size) == 0);
  }
  ::close(fd);
  return holds;
}

bool sameFile(const std::string& a, const std::string& b) {
  std::string targetA, targetB;
  if (!resolveTarget(a, &targetA).ok() || !resolveTarget(b, &targetB).ok()) return a == b;
  return targetA == targetB;
}

Status RunFiles::claim(const OutputPlace& place) {
  if (place.target.empty()) return Status::Ok();
  if (std::find(targets_.begin(), targets_.end(), place.target) != targets_.end()) return Status::Ok();
  FileLock lock;
  pid_t holder = 0;
  Status status = lock.acquire(place.target, &holder);
  if (status.isInvalidArgument()) {
    const std::string who = holder > 0 ? "process " + std::to_string(holder) : "a process";
    return Status::InvalidArgument(place.what + ": '" + place.target + "' is in use by another run of quorvale (" +
                                   who + "); wait for it to end, or save to another file");
  }
  if (!status.ok()) {
    return Status::InvalidArgument(place.what + ": cannot save '" + place.target +
                                   "', as no file can be made beside it: " + status.message());
  }
  targets_.push_back(place.target);
  locks_.push_back(std::move(lock));
  return Status::Ok();
}
