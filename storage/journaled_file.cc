#include "storage/journaled_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "storage/atomic_file.h"
#include "storage/data_file.h"

namespace {

// Passes every call on, and hashes the bytes that writes put in files: the
// tie of a file being saved, without reading it back (a read that a Ctrl-C
// would cancel, when the save must go on).
class HashingFileSystem : public ForwardingFileSystem {
 public:
  explicit HashingFileSystem(FileSystem& inner) : ForwardingFileSystem(inner) {}

  FileTie tie() const { return FileTie{size_, hash_.value()}; }

  ssize_t write(int fd, const void* data, size_t size) override {
    const ssize_t wrote = inner_.write(fd, data, size);
    if (wrote > 0) {
      hash_.add(static_cast<const char*>(data), static_cast<size_t>(wrote));
      size_ += static_cast<uint64_t>(wrote);
    }
    return wrote;
  }

 private:
  StreamHash hash_;
  uint64_t size_ = 0;
};

// In a child process: closes the sockets it was handed, the crawl's
// connections among them, so that a connection that the crawl closes is
// closed for the other end too, and not held open until the child ends.
void closeInheritedSockets() {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return;
  std::vector<int> sockets;
  while (dirent* entry = readdir(folder)) {
    const int fd = std::atoi(entry->d_name);
    struct stat info;
    if (fd > 2 && fd != dirfd(folder) && fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode)) sockets.push_back(fd);
  }
  closedir(folder);
  for (int fd : sockets) ::close(fd);
}

// The same version of a file: the same one, of the same size, not written
// to since.
bool sameVersion(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A decimal number of 64 bits and the blank after it, taken from the start
// of *text.
bool takeNumber(std::string_view* text, uint64_t* value) {
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), *value);
  if (error != std::errc() || end == text->data() || end == text->data() + text->size() || *end != ' ') {
    return false;
  }
  text->remove_prefix(static_cast<size_t>(end - text->data()) + 1);
  return true;
}

}  // namespace

Status writeAll(FileSystem& fileSystem, int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t wrote = fileSystem.write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return Status::FromErrno(errno, path + ": write failed");
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
  return Status::Ok();
}

std::string replaceReport(const FileTie& tie, const std::string& temporary) {
  return "ok " + std::to_string(tie.size) + " " + std::to_string(tie.hash) + " " + temporary;
}

bool readReplaceReport(std::string_view report, FileTie* tie, std::string* temporary) {
  if (!report.starts_with("ok ")) return false;
  report.remove_prefix(3);
  if (!takeNumber(&report, &tie->size) || !takeNumber(&report, &tie->hash) || report.empty()) return false;
  *temporary = report;
  return true;
}

JournaledFile::JournaledFile(FileSystem& fileSystem, std::string path)
    : fileSystem_(fileSystem), path_(std::move(path)) {}

JournaledFile::~JournaledFile() {
  if (replacing()) {
    bool ended = false;
    (void)reap(0, &ended);
  }
  untie();
}

void JournaledFile::untie() {
  if (fd_ >= 0) fileSystem_.close(fd_);
  fd_ = -1;
}

bool JournaledFile::unchangedOnDisk() {
  struct stat file, journal, open;
  return tied() && fileSystem_.lstat(path_.c_str(), &file) == 0 && sameVersion(file, file_) &&
         fileSystem_.lstat(journalPath(path_).c_str(), &journal) == 0 && fileSystem_.fstat(fd_, &open) == 0 &&
         journal.st_dev == open.st_dev && journal.st_ino == open.st_ino &&
         static_cast<uint64_t>(journal.st_size) == journalSize_;
}

Status JournaledFile::append(std::string_view payload) {
  const uint64_t hash = payloadHash(payload);
  if (replacing()) appendRecord(++heldRecords_, payload, hash, &held_);
  if (!tied()) return Status::Ok();
  record_.clear();
  appendRecord(records_ + 1, payload, hash, &record_);
  Status status = writeAll(fileSystem_, fd_, record_, journalPath(path_));
  if (!status.ok()) {
    untie();
    return status;
  }
  ++records_;
  journalSize_ += record_.size();
  return Status::Ok();
}

bool JournaledFile::adopt(const CheckpointOrigin& origin) {
  struct stat file, journal;
  const std::string journalName = journalPath(path_);
  // The file and its journal are still as the read found them.
  if (replacing() || !origin.appendable || fileSystem_.lstat(path_.c_str(), &file) != 0 ||
      fileSystem_.lstat(journalName.c_str(), &journal) != 0 || !sameVersion(file, origin.file) ||
      static_cast<uint64_t>(file.st_size) != origin.tie.size ||
      static_cast<uint64_t>(journal.st_size) != origin.journalSize) {
    return false;
  }
  const int fd = fileSystem_.open(journalName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC, 0);
  if (fd < 0) return false;
  untie();
  fd_ = fd;
  file_ = file;
  fileSize_ = origin.tie.size;
  journalSize_ = origin.journalSize;
  records_ = origin.records;
  return true;
}

Status JournaledFile::writeNew(const FriendNetwork& network, FileTie* tie, std::string* temporary) {
  HashingFileSystem hashing(fileSystem_);
  AtomicFile file(hashing, path_);
  if (Status s = file.open(); !s.ok()) return s;
  writePeople(network, file);
  if (Status s = file.release(temporary); !s.ok()) return s;
  // Written in place: no rename can put a journal's file in place.
  if (temporary->empty()) return Status::IOError(path_ + ": not a regular file, so it was written without a journal");
  *tie = hashing.tie();
  return Status::Ok();
}

Status JournaledFile::install(const FileTie& tie, const std::string& temporary) {
  const std::string next = nextJournalPath(path_);
  const int fd = fileSystem_.open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    fileSystem_.unlink(temporary.c_str());
    return Status::FromErrno(error, next);
  }
  const std::string header = journalHeader(tie);
  Status status = writeAll(fileSystem_, fd, header, next);
  if (status.ok()) status = writeAll(fileSystem_, fd, held_, next);
  if (status.ok() && fileSystem_.rename(temporary.c_str(), path_.c_str()) != 0) {
    status = Status::FromErrno(errno, path_ + ": rename failed");
  }
  if (!status.ok()) {
    fileSystem_.close(fd);
    fileSystem_.unlink(next.c_str());
    fileSystem_.unlink(temporary.c_str());
    return status;
  }
  // FILE is the new one now: the old journal no longer counts.
  untie();
  if (fileSystem_.lstat(path_.c_str(), &file_) != 0) file_ = {};
  if (fileSystem_.rename(next.c_str(), journalPath(path_).c_str()) != 0) {
    // FILE.journal.next stands for it until the next replace.
    const int error = errno;
    fileSystem_.close(fd);
    return Status::FromErrno(error, journalPath(path_) + ": rename failed");
  }
  fd_ = fd;
  fileSize_ = tie.size;
  journalSize_ = header.size() + held_.size();
  records_ = heldRecords_;
  held_.clear();
  heldRecords_ = 0;
  return Status::Ok();
}

Status JournaledFile::replace(const FriendNetwork& network) {
  Status outcome = Status::Ok();
  if (replacing()) {
    bool ended = false;
    outcome = reap(0, &ended);
  }
  held_.clear();
  heldRecords_ = 0;
  FileTie tie;
  std::string temporary;
  Status status = writeNew(network, &tie, &temporary);
  if (status.ok()) status = install(tie, temporary);
  return status.ok() ? outcome : status;
}

Status JournaledFile::startReplace(const FriendNetwork& network) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return Status::FromErrno(errno, path_ + ": no pipe for the replace");
  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return Status::FromErrno(error, path_ + ": no process for the replace");
  }
  if (pid == 0) {
    // The child sees the network as it was at the fork, whatever the crawl
    // does to its own copy, and only writes the temporary file.
    ::close(report[0]);
    closeInheritedSockets();
    FileTie tie;
    std::string temporary;
    Status status = writeNew(network, &tie, &temporary);
    const std::string message = status.ok() ? replaceReport(tie, temporary) : status.message();
    for (std::string_view rest = message; !rest.empty();) {
      const ssize_t wrote = ::write(report[1], rest.data(), rest.size());
      if (wrote <= 0 && errno != EINTR) break;
      if (wrote > 0) rest.remove_prefix(static_cast<size_t>(wrote));
    }
    _exit(0);
  }
  ::close(report[1]);
  child_ = pid;
  childPipe_ = report[0];
  held_.clear();
  heldRecords_ = 0;
  return Status::Ok();
}

bool JournaledFile::replaceEnded(Status* outcome) {
  bool ended = false;
  *outcome = reap(WNOHANG, &ended);
  return ended;
}

Status JournaledFile::reap(int options, bool* ended) {
  int status = 0;
  pid_t got;
  do {
    got = waitpid(child_, &status, options);
  } while (got < 0 && errno == EINTR);
  *ended = got != 0;
  if (!*ended) return Status::Ok();
  std::string report;
  char buffer[256];
  for (ssize_t n; (n = ::read(childPipe_, buffer, sizeof buffer)) != 0;) {
    if (n > 0) report.append(buffer, static_cast<size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  ::close(childPipe_);
  childPipe_ = -1;
  child_ = -1;
  FileTie tie;
  std::string temporary;
  if (readReplaceReport(report, &tie, &temporary)) return install(tie, temporary);
  held_.clear();
  heldRecords_ = 0;
  if (report.empty()) report = path_ + ": the process writing its new version ended before it was done";
  return Status::IOError(report);
}
