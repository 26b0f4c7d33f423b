#ifndef QUORVALE_STORAGE_JOURNAL_H_
#define QUORVALE_STORAGE_JOURNAL_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "network/friend_network.h"
#include "storage/file_system.h"
#include "storage/journal_record.h"
#include "util/status.h"

// A checkpoint on disk: a data file FILE and its journal FILE.journal, whose
// records (see storage/journal_record.h) are the visits applied since FILE
// was written. While FILE is replaced (see storage/journaled_file.h),
// FILE.journal.next holds the journal of its new version, made before the
// new version is renamed over FILE, and renamed over FILE.journal after it.

// The names beside a checkpoint file.
std::string journalPath(const std::string& dataPath);
std::string nextJournalPath(const std::string& dataPath);

// Removes FILE.journal and FILE.journal.next beside a data file that was
// just replaced whole: they extend the version replaced. Nothing to remove
// is no failure.
Status removeJournals(FileSystem& fileSystem, const std::string& dataPath);

// Reads the whole file and gives its tie.
Status tieOfFile(FileSystem& fileSystem, const std::string& path, FileTie* tie);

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
