#include "storage/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "storage/data_file.h"

namespace {

constexpr size_t kReadChunk = size_t{1} << 20;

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
    if (Status s = reader_.take(kRecordHeadSize, &head_); !s.ok()) return s;
    cut_ = !head_.empty();
    if (head_.size() < kRecordHeadSize) return Status::Ok();  // the end, or a cut head
    const uint64_t number = records_ + 1;
    RecordHead head;
    if (!readRecordHead(head_.data(), &head)) return damaged(number, "its head does not match its check");
    if (head.number != number) {
      return damaged(number, "it holds the number " + std::to_string(head.number) +
                                 ": a record is missing before it, or it is repeated or out of place");
    }
    payload->clear();
    if (Status s = reader_.take(head.length, payload); !s.ok()) return s;
    if (payload->size() < head.length) return Status::Ok();  // cut inside the record
    if (payloadHash(*payload) != head.hash) return damaged(number, "its bytes do not match their hash");
    cut_ = false;
    wholeSize_ += kRecordHeadSize + head.length;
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

Status malformed(const std::string& path, uint64_t number) {
  return Status::Corrupt(path + ": record " + std::to_string(number) + " is malformed");
}

// Applies one visit as the crawl applied it: the same details, the same
// friends, and the same people found in the listing, added in its order.
Status applyRecord(FriendNetwork& network, size_t first, std::string_view bytes, const std::string& path,
                   uint64_t number) {
  VisitRecord record;
  const std::string where = path + ": record " + std::to_string(number);
  if (!readVisit(bytes, &record)) return malformed(path, number);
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
  if (record.suspended) network.setSuspended(person);
  if (!record.friends.empty()) {
    const int32_t friendHops = nextHopLevel(person.hops);
    for (int32_t id : record.friends) {
      if (network.findPerson(id) == nullptr) network.addDiscovered(id, friendHops);
    }
    network.setFriends(person, std::move(record.friends));
  }
  return Status::Ok();
}

// Why a journal whose first line is not that of path's journal is refused.
Status refuseFirstLine(const std::string& journal, std::string_view first, const std::string& path) {
  if (first.empty()) {
    return Status::InvalidArgument(
        journal + ": the journal is empty; not applied (it holds no visit: remove it to read " + path + " alone)");
  }
  if (isFirstFormat(first)) {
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

std::string journalPath(const std::string& dataPath) { return dataPath + ".journal"; }
std::string nextJournalPath(const std::string& dataPath) { return dataPath + ".journal.next"; }

Status removeJournals(FileSystem& fileSystem, const std::string& dataPath) {
  for (const std::string& journal : {journalPath(dataPath), nextJournalPath(dataPath)}) {
    struct stat info;
    if (fileSystem.lstat(journal.c_str(), &info) != 0 && errno == ENOENT) continue;
    if (fileSystem.unlink(journal.c_str()) != 0 && errno != ENOENT) {
      return Status::IOError(journal + ": could not be removed (" + std::strerror(errno) +
                             "); it extends the version of " + dataPath +
                             " just replaced: remove it before the next -read of it");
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
    if (!readVisit(payload, &record)) return refuseRecords(malformed(journal, check.records()), path);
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
