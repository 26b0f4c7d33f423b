#include "storage/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "storage/atomic_file.h"
#include "storage/data_file.h"

namespace {

constexpr size_t kReadChunk = size_t{1} << 20;
// A record's head: its number, the payload's length and hash, the check.
constexpr size_t kRecordHead = 8 + 4 + 8 + 4;
constexpr size_t kCheckedHead = 8 + 4 + 8;
constexpr uint8_t kSuspendedFlag = 1;
// How the first line of a journal of an earlier format starts.
constexpr std::string_view kFirstFormat = "quorvale journal 1 ";

void putNumber(uint64_t value, int bytes, std::string* out) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

uint64_t getNumber(const char* at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(static_cast<unsigned char>(at[i])) << (8 * i);
  return value;
}

uint64_t hashOf(std::string_view bytes) {
  StreamHash hash;
  hash.add(bytes.data(), bytes.size());
  return hash.value();
}

// The check of a record's head, from the kCheckedHead bytes at head.
uint32_t headCheck(const char* head) { return static_cast<uint32_t>(hashOf(std::string_view(head, kCheckedHead))); }

// Appends a record whose payload has this hash.
void appendRecordOf(uint64_t number, std::string_view payload, uint64_t payloadHash, std::string* out) {
  const size_t head = out->size();
  putNumber(number, 8, out);
  putNumber(payload.size(), 4, out);
  putNumber(payloadHash, 8, out);
  putNumber(headCheck(out->data() + head), 4, out);
  out->append(payload);
}

// Reads a file from its start through a large buffer.
class ChunkReader {
 public:
  ChunkReader(FileSystem& fileSystem, std::string path) : fileSystem_(fileSystem), path_(std::move(path)) {}
  ~ChunkReader() {
    if (fd_ >= 0) fileSystem_.close(fd_);
  }
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  Status open() {
    fd_ = fileSystem_.open(path_.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd_ < 0) return Status::FromErrno(errno, path_);
    return Status::Ok();
  }

  // Adds up to size bytes to *out; fewer only at the end of the file.
  Status take(size_t size, std::string* out) {
    while (size > 0) {
      if (position_ == end_) {
        if (atEnd_) return Status::Ok();
        if (Status s = refill(); !s.ok()) return s;
        continue;
      }
      const size_t n = std::min(size, end_ - position_);
      out->append(buffer_.get() + position_, n);
      position_ += n;
      size -= n;
    }
    return Status::Ok();
  }

  // Hands each chunk of what is left of the file to use.
  template <typename Use>
  Status forEachChunk(Use use) {
    while (true) {
      if (position_ < end_) use(buffer_.get() + position_, end_ - position_);
      position_ = end_;
      if (atEnd_) return Status::Ok();
      if (Status s = refill(); !s.ok()) return s;
    }
  }

 private:
  Status refill() {
    while (true) {
      const ssize_t got = fileSystem_.read(fd_, buffer_.get(), kReadChunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return Status::FromErrno(errno, path_ + ": read failed");
      position_ = 0;
      end_ = static_cast<size_t>(got);
      atEnd_ = got == 0;
      return Status::Ok();
    }
  }

  FileSystem& fileSystem_;
  const std::string path_;
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kReadChunk);
  size_t position_ = 0;
  size_t end_ = 0;
  bool atEnd_ = false;
};

// The records of a journal after its first line, one at a time.
class RecordReader {
 public:
  RecordReader(FileSystem& fileSystem, const std::string& path) : path_(path), reader_(fileSystem, path) {}

  // Opens the journal and reads as many bytes of it as header has, which
  // its first line must be, into *first.
  Status open(const std::string& header, std::string* first) {
    if (Status s = reader_.open(); !s.ok()) return s;
    first->clear();
    if (Status s = reader_.take(header.size(), first); !s.ok()) return s;
    wholeSize_ = first->size();
    return Status::Ok();
  }

  // The next whole record's payload, or false in *got at the end of the
  // journal, or where its last record was cut short: a record whose head
  // holds but whose payload runs past the end of the journal, or a head
  // cut short. A record whose head, number or payload does not hold is
  // damage, and an error.
  Status next(std::string* payload, bool* got) {
    *got = false;
    head_.clear();
    if (Status s = reader_.take(kRecordHead, &head_); !s.ok()) return s;
    cut_ = !head_.empty();
    if (head_.size() < kRecordHead) return Status::Ok();  // the end, or a cut head
    const uint64_t number = records_ + 1;
    if (getNumber(head_.data() + kCheckedHead, 4) != headCheck(head_.data())) {
      return damaged(number, "its head does not match its check");
    }
    if (const uint64_t held = getNumber(head_.data(), 8); held != number) {
      return damaged(number, "it holds the number " + std::to_string(held) +
                                 ": a record is missing before it, or it is repeated or out of place");
    }
    const uint64_t size = getNumber(head_.data() + 8, 4);
    payload->clear();
    if (Status s = reader_.take(size, payload); !s.ok()) return s;
    if (payload->size() < size) return Status::Ok();  // cut inside the record
    if (hashOf(*payload) != getNumber(head_.data() + 12, 8)) {
      return damaged(number, "its bytes do not match their hash");
    }
    cut_ = false;
    wholeSize_ += kRecordHead + size;
    records_ = number;
    *got = true;
    return Status::Ok();
  }

  uint64_t records() const { return records_; }
  // The bytes of the first line and the whole records read.
  uint64_t wholeSize() const { return wholeSize_; }
  // The journal ended inside a record.
  bool cut() const { return cut_; }

 private:
  Status damaged(uint64_t number, const std::string& why) const {
    return Status::Corrupt(path_ + ": record " + std::to_string(number) + " is damaged (" + why + ")");
  }

  const std::string& path_;
  ChunkReader reader_;
  std::string head_;
  uint64_t records_ = 0;
  uint64_t wholeSize_ = 0;
  bool cut_ = false;
};

// One applied visit, read back from its record.
struct VisitRecord {
  uint64_t position = 0;
  uint8_t flags = 0;
  std::string_view name;
  std::string_view location;
  std::vector<int32_t> friends;
};

bool parseRecord(std::string_view bytes, VisitRecord* record) {
  size_t at = 0;
  auto number = [&](int size, uint64_t* value) {
    if (bytes.size() - at < static_cast<size_t>(size)) return false;
    *value = getNumber(bytes.data() + at, size);
    at += static_cast<size_t>(size);
    return true;
  };
  // A text is a line of the data file: it holds no line feed.
  auto text = [&](std::string_view* value) {
    uint64_t size = 0;
    if (!number(4, &size) || bytes.size() - at < size) return false;
    *value = bytes.substr(at, size);
    at += size;
    return value->find('\n') == std::string_view::npos;
  };
  uint64_t flags = 0, count = 0;
  if (!number(8, &record->position) || !number(1, &flags) || !text(&record->name) || !text(&record->location) ||
      !number(4, &count) || (bytes.size() - at) != count * 4) {
    return false;
  }
  record->flags = static_cast<uint8_t>(flags);
  record->friends.resize(count);
  for (uint64_t i = 0; i < count; ++i) {
    record->friends[i] = static_cast<int32_t>(static_cast<uint32_t>(getNumber(bytes.data() + at, 4)));
    at += 4;
  }
  return true;
}

Status malformed(const std::string& path, uint64_t number) {
  return Status::Corrupt(path + ": record " + std::to_string(number) + " is malformed");
}

// Applies one visit as the crawl applied it: the same details, the same
// friends, and the same people found in the listing, added in its order.
Status applyRecord(FriendNetwork& network, size_t first, std::string_view bytes, const std::string& path,
                   uint64_t number) {
  VisitRecord record;
  const std::string where = path + ": record " + std::to_string(number);
  if (!parseRecord(bytes, &record)) return malformed(path, number);
  if (record.position >= network.people().size() - first) {
    return Status::Corrupt(where + " names person " + std::to_string(record.position) + ", who is not there");
  }
  Person& person = network.personAt(first + record.position);
  if (!record.friends.empty() && !network.friends(person).empty()) {
    return Status::Corrupt(where + " gives friends to person " + std::to_string(person.id) + ", who has them");
  }
  if (network.name(person) != record.name || network.location(person) != record.location) {
    network.setDetails(person, record.name, record.location);
  }
  if ((record.flags & kSuspendedFlag) != 0) network.setSuspended(person);
  if (!record.friends.empty()) {
    const int32_t friendHops = nextHopLevel(person.hops);
    for (int32_t id : record.friends) {
      if (network.findPerson(id) == nullptr) network.addDiscovered(id, friendHops);
    }
    network.setFriends(person, std::move(record.friends));
  }
  return Status::Ok();
}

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

// Reads the report of a replace's child that wrote its file:
// "ok <size> <hash> <temporary file>".
bool parseReport(std::string_view report, FileTie* tie, std::string* temporary) {
  if (!report.starts_with("ok ")) return false;
  report.remove_prefix(3);
  if (!takeNumber(&report, &tie->size) || !takeNumber(&report, &tie->hash) || report.empty()) return false;
  *temporary = report;
  return true;
}

// Why a journal whose first line is not that of path's journal is refused.
Status refuseFirstLine(const std::string& journal, std::string_view first, const std::string& path) {
  if (first.empty()) {
    return Status::InvalidArgument(
        journal + ": the journal is empty; not applied (it holds no visit: remove it to read " + path + " alone)");
  }
  if (first.starts_with(kFirstFormat)) {
    return Status::InvalidArgument(
        journal +
        ": a journal in the format of an earlier quorvale, which this one does not read; not applied (finish "
        "the crawl with the quorvale that wrote it, or remove the journal to read " +
        path + " alone, without the visits since it was written)");
  }
  return Status::InvalidArgument(
      journal + ": not the journal of " + path +
      " as it is now: it extends an older version of it (replaced since, by a -write say) or "
      "another file; not applied (it may be removed, to read " +
      path + " alone)");
}

// A journal's damage, said as such: it was not cut short by a crash, and
// the file can still be read alone.
Status refuseRecords(const Status& status, const std::string& path) {
  if (!status.isCorrupt()) return status;
  return Status::Corrupt(status.message() + "; the journal is damaged, not cut short by a crash: nothing was loaded (" +
                         path + " reads alone once the journal is moved away, without the visits it holds)");
}

}  // namespace

void StreamHash::add(const char* data, size_t size) {
  total_ += size;
  while (size > 0 && partialBytes_ > 0) {
    partial_ |= static_cast<uint64_t>(static_cast<unsigned char>(*data)) << (8 * partialBytes_);
    ++data, --size;
    if (++partialBytes_ == 8) {
      mix(partial_);
      partial_ = 0;
      partialBytes_ = 0;
    }
  }
  for (; size >= 8; data += 8, size -= 8) {
    uint64_t word;
    std::memcpy(&word, data, 8);
    mix(word);
  }
  for (; size > 0; ++data, --size) {
    partial_ |= static_cast<uint64_t>(static_cast<unsigned char>(*data)) << (8 * partialBytes_++);
  }
}

uint64_t StreamHash::value() const {
  StreamHash last = *this;
  last.mix(last.partial_);
  last.mix(last.total_);
  return last.hash_;
}

std::string journalPath(const std::string& dataPath) { return dataPath + ".journal"; }
std::string nextJournalPath(const std::string& dataPath) { return dataPath + ".journal.next"; }

Status removeJournals(FileSystem& fileSystem, const std::string& dataPath) {
  for (const std::string& journal : {journalPath(dataPath), nextJournalPath(dataPath)}) {
    struct stat info;
    if (fileSystem.lstat(journal.c_str(), &info) != 0 && errno == ENOENT) continue;
    if (fileSystem.unlink(journal.c_str()) != 0 && errno != ENOENT) {
      return Status::FromErrno(errno, journal + ": the journal of the version of " + dataPath +
                                          " just replaced could not be removed (remove it before the next -read)");
    }
  }
  return Status::Ok();
}

Status tieOfFile(FileSystem& fileSystem, const std::string& path, FileTie* tie) {
  ChunkReader reader(fileSystem, path);
  if (Status s = reader.open(); !s.ok()) return s;
  StreamHash hash;
  uint64_t size = 0;
  Status status = reader.forEachChunk([&](const char* data, size_t n) {
    hash.add(data, n);
    size += n;
  });
  if (!status.ok()) return status;
  *tie = FileTie{size, hash.value()};
  return Status::Ok();
}

std::string journalHeader(const FileTie& tie) {
  char line[64];
  std::snprintf(line, sizeof line, "quorvale journal 2 %" PRIu64 " %016" PRIx64 "\n", tie.size, tie.hash);
  return line;
}

void appendVisit(const FriendNetwork& network, const Person& person, uint64_t position, std::string* out) {
  putNumber(position, 8, out);
  putNumber(person.suspended() ? kSuspendedFlag : 0, 1, out);
  for (std::string_view text : {network.name(person), network.location(person)}) {
    putNumber(text.size(), 4, out);
    out->append(text);
  }
  const auto friends = network.friends(person);
  putNumber(friends.size(), 4, out);
  for (int32_t id : friends) putNumber(static_cast<uint32_t>(id), 4, out);
}

void appendRecord(uint64_t number, std::string_view payload, std::string* out) {
  appendRecordOf(number, payload, hashOf(payload), out);
}

size_t positionOf(const FriendNetwork& network, const Person& person) {
  const size_t indexed = network.findPosition(person.id);
  if (indexed != FriendNetwork::kNoPosition && &network.people()[indexed] == &person) return indexed;
  // A person whose id a later record took over: found by its address.
  for (size_t at = network.people().size(); at-- > 0;) {
    if (&network.people()[at] == &person) return at;
  }
  return FriendNetwork::kNoPosition;
}

Status writeAll(FileSystem& fileSystem, int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t wrote = fileSystem.write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return Status::FromErrno(errno, path + ": write failed");
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
  return Status::Ok();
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
  const uint64_t hash = hashOf(payload);
  if (replacing()) appendRecordOf(++heldRecords_, payload, hash, &held_);
  if (!tied()) return Status::Ok();
  record_.clear();
  appendRecordOf(records_ + 1, payload, hash, &record_);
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
    char line[64];
    std::string message = status.message();
    if (status.ok()) {
      std::snprintf(line, sizeof line, "ok %" PRIu64 " %" PRIu64 " ", tie.size, tie.hash);
      message = line + temporary;
    }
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
  if (parseReport(report, &tie, &temporary)) return install(tie, temporary);
  held_.clear();
  heldRecords_ = 0;
  if (report.empty()) report = path_ + ": the process writing its new version ended before it was done";
  return Status::IOError(report);
}

Status readCheckpointFile(FriendNetwork& network, const std::string& path, FileSystem& fileSystem,
                          CheckpointOrigin* origin) {
  struct stat info;
  std::vector<std::string> candidates;
  for (const std::string& journal : {journalPath(path), nextJournalPath(path)}) {
    if (fileSystem.lstat(journal.c_str(), &info) == 0) candidates.push_back(journal);
  }
  if (candidates.empty()) return readDataFile(network, path, fileSystem);

  CheckpointOrigin found;
  if (fileSystem.lstat(path.c_str(), &found.file) != 0) return Status::FromErrno(errno, path);
  if (Status s = tieOfFile(fileSystem, path, &found.tie); !s.ok()) return s;
  const std::string header = journalHeader(found.tie);
  // FILE.journal.next counts only when FILE.journal is not FILE's: the
  // replace stopped between renaming FILE and renaming the journal.
  std::string journal;
  std::optional<Status> refusal;
  for (const std::string& candidate : candidates) {
    RecordReader reader(fileSystem, candidate);
    std::string first;
    if (Status s = reader.open(header, &first); !s.ok()) return s;
    if (first == header) {
      journal = candidate;
      break;
    }
    if (!refusal) refusal = refuseFirstLine(candidate, first, path);
  }
  if (journal.empty()) return *refusal;

  // Every record is checked before anything is loaded.
  std::string payload, first;
  RecordReader check(fileSystem, journal);
  if (Status s = check.open(header, &first); !s.ok()) return s;
  for (bool got = true;;) {
    if (Status s = check.next(&payload, &got); !s.ok()) return refuseRecords(s, path);
    if (!got) break;
    VisitRecord record;
    if (!parseRecord(payload, &record)) return refuseRecords(malformed(journal, check.records()), path);
  }

  // Nothing that failed after this stays loaded.
  const FriendNetwork::Mark before = network.mark();
  const size_t firstPerson = network.people().size();
  if (Status s = readDataFile(network, path, fileSystem); !s.ok()) return s;
  RecordReader records(fileSystem, journal);
  Status status = records.open(header, &first);
  for (bool got = true; status.ok();) {
    status = records.next(&payload, &got);
    if (!status.ok() || !got) break;
    status = applyRecord(network, firstPerson, payload, journal, records.records());
  }
  if (!status.ok()) {
    network.restore(before);
    return refuseRecords(status, path);
  }
  if (network.people().size() - firstPerson > 1) network.setStartId(network.people().front().id);
  if (origin != nullptr) {
    found.path = path;
    found.journalSize = records.wholeSize();
    found.records = records.records();
    found.appendable = journal == journalPath(path) && !records.cut();
    found.people = network.people().size();
    *origin = found;
  }
  return Status::Ok();
}
