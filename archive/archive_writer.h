#ifndef QUORVALE_ARCHIVE_ARCHIVE_WRITER_H_
#define QUORVALE_ARCHIVE_ARCHIVE_WRITER_H_

#include <zlib.h>

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_records.h"
#include "archive/gzip_member.h"
#include "storage/file_system.h"
#include "util/status.h"

// One request and the answer to it, as they went over the connection.
struct ArchivedExchange {
  std::string targetUri;  // the URL asked for
  std::string ipAddress;  // the address of the site that answered, or empty
  std::string request;    // the request as sent: its head and any body
  // The answer's status line and header lines as received, through the
  // blank line that ends them, and the bytes that followed (see
  // responseHeader), cut short when truncated.
  std::string responseHead;
  std::string responseBody;
  bool truncated = false;
};

// What an archive is written as.
struct ArchiveSettings {
  std::string prefix;  // checked with checkArchivePrefix
  // A file is closed once it holds this many bytes, so it passes it by at
  // most its last exchange; the next exchange starts a new file.
  uint64_t maxFileBytes = uint64_t{1024} << 20;
  // The bytes of the exchanges handed over and not yet written that may
  // wait (one larger exchange alone always may).
  size_t queueBytes = size_t{64} << 20;
  int compressionLevel = Z_DEFAULT_COMPRESSION;
  WarcInfo info;                          // what each file's warcinfo record says
  std::vector<std::string> loginCookies;  // the cookies whose values no request record shows
};

// Reads the time of day, in seconds since 1970.
using WallClock = std::function<std::time_t()>;
// Gives 64 random bits.
using RandomBits = std::function<uint64_t()>;

// Writes a crawl's exchanges into the files of an archive (see
// archive_files.h), each file starting with its warcinfo record, each
// exchange a request record and a response record, each record a gzip member
// of its own. The records are made, compressed and written by a thread of
// the writer's own, so that the caller goes on at once.
//
// A failed write ends the archive: the file is cut back to its last whole
// exchange and closed, nothing more is written, and every later call gives
// the failure.
//
// One thread (the caller's) makes the calls. The caller guarantees that no
// other writer writes files of the same prefix meanwhile.
class ArchiveWriter {
 public:
  // fileSystem is used from the writer's thread; clock from the caller's
  // (an exchange's WARC-Date is when it was handed over), random from the
  // writer's, for the record ids. An empty clock or random is the system's.
  ArchiveWriter(FileSystem& fileSystem, ArchiveSettings settings, WallClock clock = {}, RandomBits random = {});
  // Closes the writer as close does, if started and not yet closed.
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Closes the files that earlier runs of the prefix left open (see
  // closeLeftover), then starts the writer's thread. The first file is
  // opened with the first exchange, numbered one after the highest number
  // of the prefix's files (00000 when there are none). Called once, first.
  Status start();

  // Hands over an exchange, to be written after those handed over before.
  // Waits while the exchanges waiting hold queueBytes. Gives the failure of
  // an earlier write, if any (the exchange is then dropped).
  Status add(ArchivedExchange exchange);

  // Waits until every exchange handed over so far has been written to its
  // file with write(2), so that it is in the system's hands even if the
  // process is killed; gives the failure of any write.
  Status flush();

  // Writes what is left, closes the last file (synced to the disk, then
  // renamed without .open) and ends the thread; gives the failure of any
  // write. Later calls give the same.
  Status close();

  // The paths of the files closed so far, in the order they were written.
  // Called when no exchange is under way (after flush or close).
  std::vector<std::string> closedFiles() const;

 private:
  struct Queued {
    ArchivedExchange exchange;
    std::time_t time;
    size_t bytes;
  };

  void run();
  // Makes, compresses and writes one exchange's records.
  void write(const Queued& queued);
  // Opens the next file and writes its warcinfo record.
  bool openFile(std::time_t time);
  // Writes all of bytes to the open file; false (the failure recorded) when
  // the system refuses.
  bool writeAll(const std::string& bytes);
  // Syncs, closes and renames the open file.
  void closeFile();
  // After a failed write: the open file is cut back to its last whole
  // exchange and closed (removed when nothing of it is whole).
  void abandonFile();
  void recordFailure(Status failure);
  std::string newRecordId();

  FileSystem& fileSystem_;
  const ArchiveSettings settings_;
  WallClock clock_;
  RandomBits random_;
  std::mt19937_64 systemRandom_;

  mutable std::mutex mutex_;
  std::condition_variable work_;      // the writer's thread waits here for exchanges or the close
  std::condition_variable progress_;  // the caller waits here for room or for its exchanges to be written
  std::deque<Queued> queue_;
  size_t queuedBytes_ = 0;   // of the exchanges handed over and not yet written
  uint64_t handedOver_ = 0;  // exchanges handed over so far
  uint64_t written_ = 0;     // exchanges written (or dropped after a failure) so far
  bool closing_ = false;
  Status failure_ = Status::Ok();
  std::vector<std::string> closedFiles_;
  bool started_ = false;
  bool closed_ = false;
  std::thread thread_;

  // The writer's thread alone uses these.
  int nextNumber_ = 0;
  int fd_ = -1;
  std::string openPath_;
  uint64_t fileBytes_ = 0;  // bytes written to the open file
  std::string warcinfoId_;  // of the open file
  bool failed_ = false;     // a write has failed: nothing more is written
  GzipCompressor compressor_;
  std::string output_;  // the compressed records of one exchange
};

#endif  // QUORVALE_ARCHIVE_ARCHIVE_WRITER_H_
