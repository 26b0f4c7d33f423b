#ifndef QUORVALE_STORAGE_JOURNAL_H_
#define QUORVALE_STORAGE_JOURNAL_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "network/friend_network.h"
#include "storage/file_system.h"
#include "util/status.h"

// The journal of a checkpoint: the visits applied since its data file was
// written, beside that file, so that a checkpoint writes only what changed.
//
// FILE.journal starts with one line that names the version of FILE it
// extends, by its size in bytes and a 64-bit hash of its bytes:
//   "quorvale journal 2 <size> <16 hex digits>\n"
// Each record after it is one applied visit: a head of 24 bytes, then the
// payload, every number little endian. The head holds the record's number
// (8 bytes, 1 for the journal's first record and one more for each after
// it), the length n of the payload (4 bytes), a hash of the payload (8
// bytes) and the low 4 bytes of a hash of those 20 bytes, the head's check.
// The payload holds the position of the person visited (counted from the
// file's first person, 8 bytes), 1 byte of flags (1: suspended), the name
// and the location (each a 4-byte length and the bytes) and the friend list
// (a 4-byte count and 4 bytes an id), all as the visit left them.
//
// So a record is whole, in its place, or damaged: a journal that ends
// inside its last record (a crash during the append) is told from one whose
// length, number or bytes were changed, or whose records were removed,
// repeated or swapped.
//
// While FILE is replaced, FILE.journal.next holds the journal of its new
// version, made before the new version (a temporary file beside FILE, named
// as AtomicFile names them) is renamed over FILE, and renamed over
// FILE.journal after it.

// What ties a journal to its data file: the file's size and the hash of its bytes.
struct FileTie {
  uint64_t size = 0;
  uint64_t hash = 0;
  bool operator==(const FileTie&) const = default;
};

// Hashes a stream of bytes 8 at a time, the same however the bytes are cut
// into calls.
class StreamHash {
 public:
  void add(const char* data, size_t size);
  uint64_t value() const;

 private:
  void mix(uint64_t word) { hash_ = (hash_ ^ word) * 0x9e3779b97f4a7c15ULL, hash_ ^= hash_ >> 31; }

  uint64_t hash_ = 0x243f6a8885a308d3ULL;
  uint64_t partial_ = 0;  // the bytes of a word not yet whole
  size_t partialBytes_ = 0;
  uint64_t total_ = 0;
};

// The names beside a checkpoint file.
std::string journalPath(const std::string& dataPath);
std::string nextJournalPath(const std::string& dataPath);

// Removes FILE.journal and FILE.journal.next beside a data file that was
// just replaced whole: they extend the version replaced. Nothing to remove
// is no failure.
Status removeJournals(FileSystem& fileSystem, const std::string& dataPath);

// Reads the whole file and gives its tie.
Status tieOfFile(FileSystem& fileSystem, const std::string& path, FileTie* tie);

// The first line of a journal of the file with this tie.
std::string journalHeader(const FileTie& tie);

// Appends the payload of the record of a visit just applied to person, who
// stands at this position of the network (counted from the data file's
// first person).
void appendVisit(const FriendNetwork& network, const Person& person, uint64_t position, std::string* out);

// Appends the record of this number (from 1) that holds the payload.
void appendRecord(uint64_t number, std::string_view payload, std::string* out);

// Where a person stands in the network's people, found by its address.
size_t positionOf(const FriendNetwork& network, const Person& person);

// Writes all of bytes to fd, going on after short writes.
Status writeAll(FileSystem& fileSystem, int fd, std::string_view bytes, const std::string& path);

// What a read of a data file and its journal found: enough for a crawl of
// the network read to go on appending to that journal.
struct CheckpointOrigin {
  std::string path;          // the data file read
  struct stat file = {};     // the data file as it was then
  FileTie tie;               // its tie
  uint64_t journalSize = 0;  // the first line and the whole records, in bytes
  uint64_t records = 0;      // the whole records
  bool appendable = false;   // FILE.journal was read, whole to its end
  size_t people = 0;         // the people of the network after the read
};

// A checkpoint's data file and its journal, as one: visits are appended to
// the journal, and the file is replaced whole, at once or by a child
// process that writes a snapshot of the network while this process goes on.
//
// A replace writes the new version to a temporary file beside FILE (see
// AtomicFile), hashing it as it goes, writes FILE.journal.next (its first
// line and the records appended since the snapshot), then renames the new
// version over FILE and FILE.journal.next over FILE.journal: at every
// moment, FILE with one of the two journals holds every record appended. A
// replace that fails leaves no temporary file; one whose process was
// killed leaves it to the next save of FILE to remove (see AtomicFile).
class JournaledFile {
 public:
  JournaledFile(FileSystem& fileSystem, std::string path);
  // Waits for a replace under way and puts it in place.
  ~JournaledFile();
  JournaledFile(const JournaledFile&) = delete;
  JournaledFile& operator=(const JournaledFile&) = delete;

  const std::string& path() const { return path_; }
  // The journal is open and belongs to the file: appends keep.
  bool tied() const { return fd_ >= 0; }
  // The journal is tied, and neither it nor the file has been replaced or
  // changed on disk since this wrote them (a -write of FILE, say).
  bool unchangedOnDisk();
  uint64_t fileSize() const { return fileSize_; }
  uint64_t journalSize() const { return journalSize_; }
  bool replacing() const { return child_ > 0; }

  // Adds the record of a visit, holding the payload, to the journal when it
  // is tied, and keeps it for the journal of the new file while a replace
  // is under way. A failed write unties the journal: a record cut short
  // there would make what follows it unreadable, so nothing more is written
  // to it.
  Status append(std::string_view payload);

  // Goes on with the journal that a read found, when this file is the one
  // read and neither it nor its journal has changed since. False when it
  // cannot.
  bool adopt(const CheckpointOrigin& origin);

  // Replaces the file with the network now, with an empty journal. Waits
  // first for a replace under way.
  Status replace(const FriendNetwork& network);

  // Starts replacing the file with the network as it is now, in a child
  // process; appends go on in the meantime. Not called while replacing().
  Status startReplace(const FriendNetwork& network);

  // Whether the replace under way has ended; if it has, puts its file and
  // journal in place and gives its outcome in *outcome.
  bool replaceEnded(Status* outcome);

 private:
  // Writes the new version of the file with the network to a temporary
  // file, whose name it gives, and gives its tie.
  Status writeNew(const FriendNetwork& network, FileTie* tie, std::string* temporary);
  // Puts the temporary file in place with a journal of the records held;
  // removes it when that fails.
  Status install(const FileTie& tie, const std::string& temporary);
  // Waits for the child and takes its outcome.
  Status reap(int options, bool* ended);
  void untie();

  FileSystem& fileSystem_;
  const std::string path_;
  int fd_ = -1;
  struct stat file_ = {};  // the file as this last put it in place
  uint64_t fileSize_ = 0;
  uint64_t journalSize_ = 0;
  uint64_t records_ = 0;  // the records of the tied journal
  pid_t child_ = -1;
  int childPipe_ = -1;  // the child's report: "ok <size> <hash> <temporary file>" or its error
  std::string held_;    // records appended since the snapshot under way
  uint64_t heldRecords_ = 0;
  std::string record_;  // reused from append to append
};

// Reads a data file, then its journal when it has one, so that the network
// gets the people of the file with every visit that the journal kept applied.
// A journal that was cut inside its last record (by a crash during the
// append) loses that record only. A journal that is empty, of an earlier
// format, or whose first line names another file or another version of
// this one, is refused, and so is a damaged one: a record whose head,
// number or bytes do not hold, or that cannot be applied. A refused read
// leaves the network exactly as it was. When a journal was applied and
// origin is given, it gets what the read found.
Status readCheckpointFile(FriendNetwork& network, const std::string& path, FileSystem& fileSystem,
                          CheckpointOrigin* origin = nullptr);

#endif  // QUORVALE_STORAGE_JOURNAL_H_
