#include "storage/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "storage/data_file.h"

namespace {

constexpr size_t kReadChunk = size_t{1} << 20;
// A record's length and hash.
constexpr size_t kRecordHead = 4 + 8;
constexpr uint8_t kSuspendedFlag = 1;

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

  // Opens the journal and reads its first line, which must be header.
  // *matches tells whether it was.
  Status open(const std::string& header, bool* matches) {
    if (Status s = reader_.open(); !s.ok()) return s;
    std::string first;
    if (Status s = reader_.take(header.size(), &first); !s.ok()) return s;
    *matches = first == header;
    wholeSize_ = first.size();
    return Status::Ok();
  }

  // The next whole record's bytes, or false in *got at the end of the
  // journal, or where its last record was cut short.
  Status next(std::string* payload, bool* got) {
    *got = false;
    std::string head;
    if (Status s = reader_.take(kRecordHead, &head); !s.ok()) return s;
    cut_ = !head.empty();
    if (head.size() < kRecordHead) return Status::Ok();  // the end, or a cut head
    const uint64_t size = getNumber(head.data(), 4);
    payload->clear();
    if (Status s = reader_.take(size, payload); !s.ok()) return s;
    if (payload->size() < size) return Status::Ok();  // cut inside the record
    cut_ = false;
    wholeSize_ += kRecordHead + size;
    ++records_;
    if (hashOf(*payload) != getNumber(head.data() + 4, 8)) {
      return Status::Corrupt(path_ + ": record " + std::to_string(records_) + " is damaged");
    }
    *got = true;
    return Status::Ok();
  }

  uint64_t records() const { return records_; }
  // The bytes of the first line and the whole records read.
  uint64_t wholeSize() const { return wholeSize_; }
  // The journal ended inside a record.
  bool cut() const { return cut_; }

 private:
  const std::string& path_;
  ChunkReader reader_;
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

// Applies one visit as the crawl applied it: the same details, the same
// friends, and the same people found in the listing, added in its order.
Status applyRecord(FriendNetwork& network, size_t first, std::string_view bytes, const std::string& path,
                   uint64_t number) {
  VisitRecord record;
  const std::string where = path + ": record " + std::to_string(number);
  if (!parseRecord(bytes, &record)) return Status::Corrupt(where + " is malformed");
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
std::string newDataPath(const std::string& dataPath) { return dataPath + ".new"; }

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
  std::snprintf(line, sizeof line, "quorvale journal 1 %" PRIu64 " %016" PRIx64 "\n", tie.size, tie.hash);
  return line;
}

void appendVisitRecord(const FriendNetwork& network, const Person& person, uint64_t position, std::string* out) {
  std::string payload;
  putNumber(position, 8, &payload);
  putNumber(person.suspended() ? kSuspendedFlag : 0, 1, &payload);
  for (std::string_view text : {network.name(person), network.location(person)}) {
    putNumber(text.size(), 4, &payload);
    payload.append(text);
  }
  const auto friends = network.friends(person);
  putNumber(friends.size(), 4, &payload);
  for (int32_t id : friends) putNumber(static_cast<uint32_t>(id), 4, &payload);
  putNumber(payload.size(), 4, out);
  putNumber(hashOf(payload), 8, out);
  out->append(payload);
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

Status JournaledFile::append(std::string_view record) {
  if (replacing()) held_.append(record);
  if (!tied()) return Status::Ok();
  Status status = writeAll(fileSystem_, fd_, record, journalPath(path_));
  if (!status.ok()) {
    untie();
    return status;
  }
  journalSize_ += record.size();
  return Status::Ok();
}

bool JournaledFile::adopt(const CheckpointOrigin& origin) {
  struct stat file, journal;
  const std::string journalName = journalPath(path_);
  // The file and its journal are still as the read found them.
  if (replacing() || !origin.appendable || fileSystem_.lstat(path_.c_str(), &file) != 0 ||
      fileSystem_.lstat(journalName.c_str(), &journal) != 0 || file.st_dev != origin.file.st_dev ||
      file.st_ino != origin.file.st_ino || static_cast<uint64_t>(file.st_size) != origin.tie.size ||
      file.st_mtim.tv_sec != origin.file.st_mtim.tv_sec || file.st_mtim.tv_nsec != origin.file.st_mtim.tv_nsec ||
      static_cast<uint64_t>(journal.st_size) != origin.journalSize) {
    return false;
  }
  const int fd = fileSystem_.open(journalName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC, 0);
  if (fd < 0) return false;
  untie();
  fd_ = fd;
  fileSize_ = origin.tie.size;
  journalSize_ = origin.journalSize;
  return true;
}

Status JournaledFile::writeNew(const FriendNetwork& network, FileTie* tie) {
  HashingFileSystem hashing(fileSystem_);
  if (Status s = writeDataFile(network, newDataPath(path_), hashing); !s.ok()) return s;
  *tie = hashing.tie();
  return Status::Ok();
}

Status JournaledFile::install(const FileTie& tie) {
  const std::string next = nextJournalPath(path_);
  const int fd = fileSystem_.open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return Status::FromErrno(errno, next);
  const std::string header = journalHeader(tie);
  Status status = writeAll(fileSystem_, fd, header, next);
  if (status.ok()) status = writeAll(fileSystem_, fd, held_, next);
  if (status.ok() && fileSystem_.rename(newDataPath(path_).c_str(), path_.c_str()) != 0) {
    status = Status::FromErrno(errno, path_ + ": rename failed");
  }
  if (!status.ok()) {
    fileSystem_.close(fd);
    fileSystem_.unlink(next.c_str());
    return status;
  }
  // FILE is the new one now: the old journal no longer counts.
  untie();
  if (fileSystem_.rename(next.c_str(), journalPath(path_).c_str()) != 0) {
    // FILE.journal.next stands for it until the next replace.
    const int error = errno;
    fileSystem_.close(fd);
    return Status::FromErrno(error, journalPath(path_) + ": rename failed");
  }
  fd_ = fd;
  fileSize_ = tie.size;
  journalSize_ = header.size() + held_.size();
  held_.clear();
  return Status::Ok();
}

Status JournaledFile::replace(const FriendNetwork& network) {
  Status outcome = Status::Ok();
  if (replacing()) {
    bool ended = false;
    outcome = reap(0, &ended);
  }
  held_.clear();
  FileTie tie;
  Status status = writeNew(network, &tie);
  if (status.ok()) status = install(tie);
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
    // does to its own copy, and only writes FILE.new.
    ::close(report[0]);
    closeInheritedSockets();
    FileTie tie;
    Status status = writeNew(network, &tie);
    char line[64];
    std::string message = status.message();
    if (status.ok()) {
      std::snprintf(line, sizeof line, "ok %" PRIu64 " %" PRIu64, tie.size, tie.hash);
      message = line;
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
  if (std::sscanf(report.c_str(), "ok %" SCNu64 " %" SCNu64, &tie.size, &tie.hash) == 2) return install(tie);
  held_.clear();
  if (report.empty()) report = newDataPath(path_) + ": the process writing it ended before it was done";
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
  for (const std::string& candidate : candidates) {
    RecordReader reader(fileSystem, candidate);
    bool matches = false;
    if (Status s = reader.open(header, &matches); !s.ok()) return s;
    if (matches) {
      journal = candidate;
      break;
    }
  }
  if (journal.empty()) {
    return Status::InvalidArgument(candidates.front() + ": the journal of another file, or of another version of " +
                                   path + "; not applied (remove it to read the file alone)");
  }

  // Every record is checked before anything is loaded.
  std::string payload;
  RecordReader check(fileSystem, journal);
  bool matches = false;
  if (Status s = check.open(header, &matches); !s.ok()) return s;
  for (bool got = true; got;) {
    if (Status s = check.next(&payload, &got); !s.ok()) return s;
  }

  const size_t first = network.people().size();
  if (Status s = readDataFile(network, path, fileSystem); !s.ok()) return s;
  RecordReader records(fileSystem, journal);
  if (Status s = records.open(header, &matches); !s.ok()) return s;
  for (bool got = true;;) {
    if (Status s = records.next(&payload, &got); !s.ok()) return s;
    if (!got) break;
    if (Status s = applyRecord(network, first, payload, journal, records.records()); !s.ok()) return s;
  }
  if (network.people().size() - first > 1) network.setStartId(network.people().front().id);
  if (origin != nullptr) {
    found.path = path;
    found.journalSize = records.wholeSize();
    found.appendable = journal == journalPath(path) && !records.cut();
    found.people = network.people().size();
    *origin = found;
  }
  return Status::Ok();
}
