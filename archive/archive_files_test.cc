/*
 * Tests the checking, listing and repair of archive files on real files in a temporary folder,
 * through the system's FileSystem. The repair is tried on one small archive broken off at every
 * possible length, and the size it should keep is worked out from the record ends noted while the
 * archive was built.
 */
#include "archive/archive_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/byte_source.h"
#include "archive/gzip_member.h"
#include "archive/warc_reader.h"
#include "testing/temp_dir.h"

namespace {

TEST(ArchiveFilesTest, APrefixNeedsANameInAFolderThatExists) {
  TempDir dir;
  // A plain file standing where a folder is needed, for the "Not a directory" case.
  writeWholeFile(dir.file("plain"), "");
  FileSystem& fileSystem = systemFileSystem();
  EXPECT_TRUE(checkArchivePrefix(fileSystem, dir.file("crawl")).ok());
  EXPECT_TRUE(checkArchivePrefix(fileSystem, "crawl").ok());  // in the working folder
  struct Case {
    std::string prefix, error;
  } cases[] = {
      {"", "the archive's prefix is empty"},
      {dir.path() + "/", "the archive's prefix '" + dir.path() + "/' names a folder, not files"},
      {dir.file("none/crawl"), "the folder '" + dir.file("none") + "' of the archive's prefix '" +
                                   dir.file("none/crawl") + "': No such file or directory"},
      {dir.file("plain/crawl"), "the folder '" + dir.file("plain") + "' of the archive's prefix '" +
                                    dir.file("plain/crawl") + "': Not a directory"},
  };
  for (const Case& c : cases) {
    Status checked = checkArchivePrefix(fileSystem, c.prefix);
    EXPECT_TRUE(checked.isInvalidArgument()) << c.prefix;
    EXPECT_EQ(checked.message(), c.error);
  }
}

TEST(ArchiveFilesTest, ListsThePrefixsFilesByNumber) {
  TempDir dir;
  // Three of the nine names fit. The others fail on four digits, a missing .gz, a second 'c' where
  // '-' is due, a further ending, a letter among the digits, and a name too short to hold a
  // number.
  for (const char* name : {"c-00002.warc.gz.open", "c-00010.warc.gz", "c-00002.warc.gz", "c-0003.warc.gz",
                           "c-00004.warc", "cc-00005.warc.gz", "c-00006.warc.gz.tmp", "c-0000x.warc.gz", "c"})
    writeWholeFile(dir.file(name), "");
  std::vector<ArchiveFile> files;
  ASSERT_TRUE(listArchiveFiles(systemFileSystem(), dir.file("c"), &files).ok());
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].number, 2);
  EXPECT_FALSE(files[0].open);
  EXPECT_EQ(files[0].path, dir.file("c-00002.warc.gz"));
  EXPECT_EQ(files[1].number, 2);
  EXPECT_TRUE(files[1].open);
  EXPECT_EQ(files[2].number, 10);
  // The builder and the listing must agree on the path, folder part included.
  EXPECT_EQ(archiveFileName(dir.file("c"), 10), files[2].path);
  EXPECT_EQ(archiveFileName("x", 0), "x-00000.warc.gz");
}

TEST(ArchiveFilesTest, ALeftoverIsCutToItsLastWholeExchangeWhereverItWasCut) {
  GzipCompressor compressor;
  std::string archive;
  std::vector<size_t> ends;  // where a cut may end: after the warcinfo record, and after each exchange
  const std::pair<const char*, std::string> records[] = {{"warcinfo", "software: q\r\n"},
                                                         {"request", "GET / HTTP/1.1\r\n\r\n"},
                                                         {"response", "HTTP/1.1 200 OK\r\n\r\n<html>"},
                                                         {"request", "GET /a HTTP/1.1\r\n\r\n"},
                                                         {"response", "HTTP/1.1 404 Not Found\r\n\r\n"}};
  for (const auto& [type, block] : records) {
    ASSERT_TRUE(
        compressor.appendMember({warcHeader({{"WARC-Type", type}}, block.size()), block, kWarcRecordEnd}, &archive)
            .ok());
    // No end is noted after a request, since a cut there must fall back to the end noted before
    // it.
    if (std::string(type) != "request") ends.push_back(archive.size());
  }
  TempDir dir;
  const std::string open = dir.file("c-00000.warc.gz.open");
  const std::string closed = dir.file("c-00000.warc.gz");
  // Both bounds count: cut 0 is an empty file, which is removed, and cut archive.size() is an
  // undamaged one, which keeps all its bytes.
  for (size_t cut = 0; cut <= archive.size(); ++cut) {
    writeWholeFile(open, archive.substr(0, cut));
    // Starts at a value that the earliest cuts cannot expect, so a size left unset shows.
    uint64_t kept = 99;
    ASSERT_TRUE(closeLeftover(systemFileSystem(), open, &kept).ok()) << cut;
    size_t whole = 0;
    for (size_t end : ends)
      if (end <= cut) whole = end;
    EXPECT_EQ(kept, whole) << cut;
    EXPECT_FALSE(std::filesystem::exists(open));
    if (whole == 0) {
      EXPECT_FALSE(std::filesystem::exists(closed)) << cut;
      continue;
    }
    EXPECT_EQ(readWholeFile(closed), archive.substr(0, whole)) << cut;
    // Removed so that the next cut starts with neither name in the folder.
    std::filesystem::remove(closed);
  }
  // The last cut was renamed, so the open name is gone; this call also leaves out the optional
  // size.
  Status missing = closeLeftover(systemFileSystem(), open);
  EXPECT_TRUE(missing.isNotFound());
}

}  // namespace
