#ifndef QUORVALE_DRIVER_CRAWL_ARCHIVE_H_
#define QUORVALE_DRIVER_CRAWL_ARCHIVE_H_

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "crawler/crawl_settings.h"
#include "storage/file_system.h"
#include "util/status.h"
#include "web/transfer_record.h"

// The web archive of a run's crawls: every request that a -gather used,
// with its answer, written by an ArchiveWriter in the order of the crawl's
// console lines.
class CrawlArchive {
 public:
  // errors is where a failed write is said, once.
  CrawlArchive(FileSystem& fileSystem, ArchiveSettings settings, std::FILE* errors);

  // Closes what earlier runs of the prefix left open and starts the writer.
  Status start();

  // Hands over the bytes of one request and its answer; a request that got
  // no answer (a transport failure) is not archived.
  void add(TransferBytes bytes);

  // Waits until every exchange handed over has been written (see
  // ArchiveWriter::flush); says a failure once.
  void flush();

  // Writes the rest and closes the last file; gives the failure of any write.
  Status close();

  // Whether a write has failed.
  bool failed() const { return failed_; }

 private:
  void report(const Status& status);

  ArchiveWriter writer_;
  std::FILE* errors_;
  bool failed_ = false;
};

#endif  // QUORVALE_DRIVER_CRAWL_ARCHIVE_H_
