#ifndef QUORVALE_STORAGE_JOURNALED_FILE_H_
#define QUORVALE_STORAGE_JOURNALED_FILE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "network/friend_network.h"
#include "storage/file_system.h"
#include "storage/journal.h"
#include "storage/journal_record.h"
#include "util/status.h"

// Writes all of bytes to fd, going on after short writes.
Status writeAll(FileSystem& fileSystem, int fd, std::string_view bytes, const std::string& path);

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

// What the child process of a replace tells its parent once it has written
// the new version: "ok <size> <hash> <temporary file>", in decimal. Any
// other report is the message of the failure that stopped it.
std::string replaceReport(const FileTie& tie, const std::string& temporary);

// Reads a report of a replace that wrote its file; false for any other.
bool readReplaceReport(std::string_view report, FileTie* tie, std::string* temporary);

#endif  // QUORVALE_STORAGE_JOURNALED_FILE_H_
