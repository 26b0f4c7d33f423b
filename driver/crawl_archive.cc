/*
 * Passes answered exchanges to the ArchiveWriter until a failed write sets failed_; from then on
 * add and flush do nothing, while the crawl goes on.
 */
#include "driver/crawl_archive.h"

#include <utility>

CrawlArchive::CrawlArchive(FileSystem& fileSystem, ArchiveSettings settings, std::FILE* errors)
    : writer_(fileSystem, std::move(settings)), errors_(errors) {}

// A failure here goes only to the caller: it prints nothing and leaves failed_ unset.
Status CrawlArchive::start() { return writer_.start(); }

void CrawlArchive::add(TransferBytes bytes) {
  if (failed_ || bytes.responseHead.empty()) return;
  ArchivedExchange exchange;
  exchange.targetUri = std::move(bytes.targetUri);
  exchange.ipAddress = std::move(bytes.ipAddress);
  exchange.request = std::move(bytes.request);
  exchange.responseHead = std::move(bytes.responseHead);
  exchange.responseBody = std::move(bytes.responseBody);
  exchange.truncated = bytes.truncated;
  report(writer_.add(std::move(exchange)));
}

void CrawlArchive::flush() {
  if (!failed_) report(writer_.flush());
}

Status CrawlArchive::close() {
  // Called even after an earlier failure, so the caller still gets the writer's closing status;
  // only the message is held back.
  Status status = writer_.close();
  if (!failed_) report(status);
  return status;
}

void CrawlArchive::report(const Status& status) {
  if (status.ok() || failed_) return;
  failed_ = true;
  std::fprintf(errors_, "quorvale: QUORVALE_WARC: %s; the crawl goes on without its archive\n",
               status.message().c_str());
}
