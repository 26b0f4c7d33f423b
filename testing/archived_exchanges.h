#ifndef QUORVALE_TESTING_ARCHIVED_EXCHANGES_H_
#define QUORVALE_TESTING_ARCHIVED_EXCHANGES_H_

// Web archives that tests write with the program's own writer, for the
// site to replay.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "storage/file_system.h"

// The exchange of a GET of target (path and query) on the site at
// 127.0.0.1:8080, answered with head (the status line and header lines,
// without the blank line after them) and body.
inline ArchivedExchange archivedAnswer(const std::string& target, const std::string& head,
                                       const std::string& body = "") {
  ArchivedExchange exchange;
  exchange.targetUri = "http://127.0.0.1:8080" + target;
  exchange.ipAddress = "127.0.0.1";
  exchange.request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n";
  exchange.responseHead = head + "\r\n\r\n";
  exchange.responseBody = body;
  return exchange;
}

// Writes exchanges, in order, as the archive of prefix; gives its one file.
inline std::string writeArchive(const std::string& prefix, std::vector<ArchivedExchange> exchanges) {
  ArchiveSettings settings;
  settings.prefix = prefix;
  settings.info = {"quorvale/test", "quorvale-test", "ignore", {"quorvale"}};
  ArchiveWriter writer(systemFileSystem(), settings);
  EXPECT_TRUE(writer.start().ok());
  for (ArchivedExchange& exchange : exchanges) EXPECT_TRUE(writer.add(std::move(exchange)).ok());
  EXPECT_TRUE(writer.close().ok());
  const std::vector<std::string> files = writer.closedFiles();
  EXPECT_EQ(files.size(), 1u);
  return files.empty() ? "" : files.back();
}

#endif  // QUORVALE_TESTING_ARCHIVED_EXCHANGES_H_
