#include "storage/journaled_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "testing/faulty_file_system.h"
#include "testing/journal_fixture.h"

namespace {

using Call = FaultyFileSystem::Call;

class JournaledFileTest : public JournalFixture {};

// Fails what a full disk or a refused rename fails in putting a new version
// in place: the write of its journal's first line, or the rename of the
// new version over the file.
class FailingInstall : public PosixFileSystem {
 public:
  FailingInstall(std::string path, bool failRename) : path_(std::move(path)), failRename_(failRename) {}

  int open(const char* path, int flags, mode_t mode) override {
    const int fd = PosixFileSystem::open(path, flags, mode);
    if (path == nextJournalPath(path_)) nextJournal_ = fd;
    return fd;
  }
  ssize_t write(int fd, const void* data, size_t size) override {
    if (!failRename_ && fd == nextJournal_) {
      errno = ENOSPC;
      return -1;
    }
    return PosixFileSystem::write(fd, data, size);
  }
  int rename(const char* from, const char* to) override {
    if (failRename_ && to == path_) {
      errno = EACCES;
      return -1;
    }
    return PosixFileSystem::rename(from, to);
  }

 private:
  const std::string path_;
  const bool failRename_;
  int nextJournal_ = -1;
};

TEST_F(JournaledFileTest, ReplaceInTheBackgroundKeepsTheVisitsAppendedMeanwhile) {
  crawl(30);
  ASSERT_TRUE(file_.startReplace(network_).ok());
  for (int i = 0; i < 5; ++i) {
    visit();
    // Until the replace is in place, the old file and journal hold it all.
    if (file_.replacing()) {
      EXPECT_EQ(readBack(), states_.back());
    }
  }
  Status outcome = Status::Ok();
  while (!file_.replaceEnded(&outcome)) usleep(1000);
  ASSERT_TRUE(outcome.ok()) << outcome.message();
  EXPECT_EQ(readBack(), states_.back());
  // The visits go on in the new journal, numbered after those it was
  // given.
  for (int i = 0; i < 3; ++i) visit();
  EXPECT_EQ(readBack(), states_.back());
  EXPECT_EQ(file_.fileSize(), readWholeFile(path_).size());
  EXPECT_EQ(file_.journalSize(), readWholeFile(journalPath_).size());
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"crawl.ckpt", "crawl.ckpt.journal", "written.txt"}));
}

TEST_F(JournaledFileTest, ReplaceThatFailsLeavesTheFileItsJournalAndNoTemporaryFile) {
  crawl(10);
  const std::string file = readWholeFile(path_), journal = readWholeFile(journalPath_);
  for (bool background : {false, true}) {
    for (bool failRename : {false, true}) {
      SCOPED_TRACE(std::string(background ? "in the background, " : "") +
                   (failRename ? "rename refused" : "disk full"));
      FailingInstall fileSystem(path_, failRename);
      JournaledFile failing(fileSystem, path_);
      Status outcome = Status::Ok();
      if (background) {
        ASSERT_TRUE(failing.startReplace(network_).ok());
        while (!failing.replaceEnded(&outcome)) usleep(1000);
      } else {
        outcome = failing.replace(network_);
      }
      EXPECT_EQ(outcome.message(), failRename ? path_ + ": rename failed: Permission denied"
                                              : nextJournalPath(path_) + ": write failed: No space left on device");
      EXPECT_FALSE(failing.tied());
      EXPECT_EQ(readWholeFile(path_), file);
      EXPECT_EQ(readWholeFile(journalPath_), journal);
      EXPECT_EQ(dir_.names(), (std::vector<std::string>{"crawl.ckpt", "crawl.ckpt.journal", "written.txt"}));
    }
  }
}

// A replace whose process is killed as it writes leaves its temporary
// file, which the next save of the file removes.
TEST_F(JournaledFileTest, TemporaryFileOfAKilledReplaceGoesWithTheNextOne) {
  crawl(10);
  FaultyFileSystem fileSystem;
  JournaledFile killed(fileSystem, path_);
  fileSystem.dieOn(Call::kFsync, fileSystem.count(Call::kFsync) + 1);
  ASSERT_TRUE(killed.startReplace(network_).ok());
  fileSystem.failOn(Call::kFsync, 0, 0);  // the child alone dies
  Status outcome = Status::Ok();
  while (!killed.replaceEnded(&outcome)) usleep(1000);
  EXPECT_EQ(outcome.message(), path_ + ": the process writing its new version ended before it was done");
  EXPECT_EQ(dir_.names().size(), 4u) << "the file, its journal, written.txt and the temporary file";
  EXPECT_EQ(readBack(), states_.back());

  ASSERT_TRUE(killed.replace(network_).ok());
  EXPECT_EQ(readWholeFile(path_), states_.back());
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"crawl.ckpt", "crawl.ckpt.journal", "written.txt"}));
}

TEST(ReplaceReportTest, ReportOfAWrittenFileComesBackAndNoOtherDoes) {
  const FileTie tie{12345, UINT64_MAX};
  const std::string report = replaceReport(tie, "folder with blanks/.quorvale-0123456789abcdef-0000004242-00.tmp");
  EXPECT_EQ(report, "ok 12345 18446744073709551615 folder with blanks/.quorvale-0123456789abcdef-0000004242-00.tmp");
  FileTie read;
  std::string temporary;
  ASSERT_TRUE(readReplaceReport(report, &read, &temporary));
  EXPECT_EQ(read, tie);
  EXPECT_EQ(temporary, "folder with blanks/.quorvale-0123456789abcdef-0000004242-00.tmp");
  for (const char* other : {"", "ok", "ok 1 2", "ok 1 2 ", "ok -1 2 x", "ok 1 18446744073709551616 x", "ok 1  2 x",
                            "ok 1x 2 x", "crawl.ckpt: cannot create temporary file: No space left on device"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(readReplaceReport(other, &read, &temporary));
  }
}

}  // namespace
