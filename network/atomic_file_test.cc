#include "network/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "network/faulty_file_system.h"
#include "network/temp_dir.h"

namespace {

using Call = FaultyFileSystem::Call;

mode_t modeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Writes text (in pieces, to cross buffer ends) and commits.
Status save(FileSystem& fileSystem, const std::string& path, const std::string& text, size_t bufferSize = 16) {
  AtomicFile file(fileSystem, path, bufferSize);
  if (Status s = file.open(); !s.ok()) return s;
  for (size_t i = 0; i < text.size(); i += 7) file.append(std::string_view(text).substr(i, 7));
  return file.commit();
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  TempDir dir_;
  FaultyFileSystem fileSystem_;
  const std::string newText_ = "the new content, long enough to take several writes\n";
};

TEST_F(AtomicFileTest, ReplacesAFileAndKeepsItsMode) {
  const std::string path = dir_.file("crawl.txt");
  writeWholeFile(path, "old\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(save(fileSystem_, path, newText_).ok());
  EXPECT_EQ(readWholeFile(path), newText_);
  EXPECT_EQ(modeOf(path), 0640u);
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"crawl.txt"});
}

TEST_F(AtomicFileTest, NewFileGetsTheModeOfAnyNewFile) {
  const mode_t before = ::umask(027);
  Status status = save(fileSystem_, dir_.file("new.txt"), newText_);
  ::umask(before);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(modeOf(dir_.file("new.txt")), 0640u);
}

TEST_F(AtomicFileTest, EveryByteArrivesThroughShortWritesAndASmallBuffer) {
  fileSystem_.limitWrites(3);
  const std::string path = dir_.file("numbers.txt");
  AtomicFile file(fileSystem_, path, 16);
  ASSERT_TRUE(file.open().ok());
  for (int32_t value : {0, 7, -7, 10, -10, 123456789, INT_MAX, INT_MIN, INT_MIN + 1}) {
    file.appendNumber(value);
    file.append(' ');
  }
  file.append(std::string(40, 'x'));
  file.append('\n');
  ASSERT_TRUE(file.commit().ok());
  EXPECT_EQ(readWholeFile(path), "0 7 -7 10 -10 123456789 2147483647 -2147483648 -2147483647 " +
                                     std::string(40, 'x') + "\n");
}

// A save that fails at one step, with the message it must give.
struct FailingStep {
  Call call;
  int nth;
  int error;
  std::string message;  // after "<path>: "
  bool creatingToo;     // the step is also taken when no file exists yet
};

TEST_F(AtomicFileTest, FailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  const std::vector<FailingStep> steps = {
      {Call::kOpen, 1, EACCES, "cannot create temporary file '", true},
      {Call::kFchmod, 1, EPERM, "cannot set the file's mode: Operation not permitted", false},
      {Call::kWrite, 1, ENOSPC, "write failed: No space left on device", true},
      {Call::kWrite, 5, EIO, "write failed: Input/output error", true},
      {Call::kFsync, 1, EIO, "fsync failed: Input/output error", true},
      {Call::kClose, 1, EDQUOT, "close failed: Disk quota exceeded", true},
      {Call::kRename, 1, EXDEV, "cannot rename '", true},
  };
  for (const FailingStep& step : steps) {
    SCOPED_TRACE(step.message);
    for (bool existing : {true, false}) {
      if (!existing && !step.creatingToo) continue;
      SCOPED_TRACE(existing ? "replacing a file" : "creating a file");
      TempDir dir;
      const std::string path = dir.file("crawl.txt");
      if (existing) writeWholeFile(path, "the old content\n");
      FaultyFileSystem fileSystem;
      fileSystem.limitWrites(4);
      fileSystem.failOn(step.call, step.nth, step.error);

      Status status = save(fileSystem, path, newText_);
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.message().rfind(path + ": " + step.message, 0), 0u) << status.message();
      EXPECT_NE(status.message().find(std::strerror(step.error)), std::string::npos) << status.message();
      if (existing) {
        EXPECT_EQ(readWholeFile(path), "the old content\n");
        EXPECT_EQ(dir.names(), std::vector<std::string>{"crawl.txt"});
      } else {
        EXPECT_TRUE(dir.names().empty());
      }
    }
  }
}

TEST_F(AtomicFileTest, AbandonedFileLeavesTheOldOne) {
  const std::string path = dir_.file("crawl.txt");
  writeWholeFile(path, "old\n");
  {
    AtomicFile file(fileSystem_, path);
    ASSERT_TRUE(file.open().ok());
    file.append(newText_);
  }
  EXPECT_EQ(readWholeFile(path), "old\n");
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"crawl.txt"});
}

TEST_F(AtomicFileTest, FullDeviceIsWrittenInPlaceAndReportsTheError) {
  NoRenameFileSystem fileSystem;
  Status status = save(fileSystem, "/dev/full", newText_, AtomicFile::kDefaultBufferSize);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "/dev/full: write failed: No space left on device");
}

TEST_F(AtomicFileTest, PipeBehindASymbolicLinkIsWrittenInPlace) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string path = "/proc/self/fd/" + std::to_string(ends[1]);
  Status status = save(systemFileSystem(), path, newText_);
  ::close(ends[1]);
  ASSERT_TRUE(status.ok()) << status.message();
  std::string got(200, '\0');
  ssize_t size = ::read(ends[0], got.data(), got.size());
  ::close(ends[0]);
  ASSERT_GT(size, 0);
  got.resize(static_cast<size_t>(size));
  EXPECT_EQ(got, newText_);
}

TEST_F(AtomicFileTest, SymbolicLinkStaysALinkAndItsTargetIsWritten) {
  const std::string target = dir_.file("target.txt");
  const std::string link = dir_.file("link.txt");
  writeWholeFile(target, "old\n");
  ASSERT_EQ(::symlink("target.txt", link.c_str()), 0);
  ASSERT_TRUE(save(fileSystem_, link, newText_).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(readWholeFile(target), newText_);
}

TEST_F(AtomicFileTest, FolderWithoutWritePermissionIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write into any folder";
  const std::string folder = dir_.file("locked");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  writeWholeFile(folder + "/crawl.txt", "old\n");
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  Status status = save(fileSystem_, folder + "/crawl.txt", newText_);
  ::chmod(folder.c_str(), 0755);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.message().find(": Permission denied"), std::string::npos) << status.message();
  EXPECT_EQ(readWholeFile(folder + "/crawl.txt"), "old\n");
}

TEST_F(AtomicFileTest, PathsThatCannotBeWrittenAreRefusedAtOpen) {
  writeWholeFile(dir_.file("plain"), "x");
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {dir_.file("plain/crawl.txt"), dir_.file("plain/crawl.txt") + ": cannot look at the file: Not a directory"},
      {dir_.path(), dir_.path() + ": cannot open for writing: Is a directory"},
      {dir_.file("missing/crawl.txt"), dir_.file("missing/crawl.txt") + ": cannot create temporary file '" +
                                           dir_.file("missing/.crawl.txt.")},
  };
  for (const auto& c : cases) {
    AtomicFile file(fileSystem_, c.path);
    Status status = file.open();
    ASSERT_FALSE(status.ok()) << c.path;
    EXPECT_EQ(status.message().rfind(c.message, 0), 0u) << status.message();
  }
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"plain"});
}

}  // namespace
