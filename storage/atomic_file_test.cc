/*
 * Tests that a save through AtomicFile leaves either the old file or the whole new one, and no
 * stray temporary file. Most tests go through the save helper, which opens, appends in small
 * pieces and commits, and then look at the folder's names, contents and modes. File systems passed
 * in its place make chosen calls fail, cut writes short, kill the process, record writeback or
 * stall a write. Tests that need a process to die or to be interrupted fork a child, and the
 * parent inspects what is left in the folder they share.
 */
#include "storage/atomic_file.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "testing/faulty_file_system.h"
#include "testing/temp_dir.h"
#include "util/interrupt.h"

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
  // With a 16-byte buffer two pieces take 14 bytes, so the third is split into 2 and 5 bytes
  // around a flush. Errors of these appends surface in commit.
  for (size_t i = 0; i < text.size(); i += 7) file.append(std::string_view(text).substr(i, 7));
  return file.commit();
}

class AtomicFileTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works with an empty folder
  // path.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  TempDir dir_;
  FaultyFileSystem fileSystem_;
  // These 52 bytes fill a 16-byte buffer three times and leave 4 bytes for the flush in finish.
  const std::string newText_ = "the new content, long enough to take several writes\n";
};

TEST_F(AtomicFileTest, ReplacesAFileAndKeepsItsMode) {
  const std::string path = dir_.file("crawl.txt");
  writeWholeFile(path, "old\n");
  // A temporary file is created with 0666 less the umask, which with the usual 022 is 0644, so
  // 0640 afterwards shows that the old mode was copied.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(save(fileSystem_, path, newText_).ok());
  EXPECT_EQ(readWholeFile(path), newText_);
  EXPECT_EQ(modeOf(path), 0640u);
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"crawl.txt"});
}

TEST_F(AtomicFileTest, NewFileGetsTheModeOfAnyNewFile) {
  // 0666 less 027 is 0640. The umask belongs to the whole process, so it is put back before an
  // assertion can leave the test.
  const mode_t before = ::umask(027);
  Status status = save(fileSystem_, dir_.file("new.txt"), newText_);
  ::umask(before);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(modeOf(dir_.file("new.txt")), 0640u);
}

TEST_F(AtomicFileTest, EveryByteArrivesThroughShortWritesAndASmallBuffer) {
  // With at most 3 bytes taken by a write, flush has to loop and advance through the buffer to
  // empty it.
  fileSystem_.limitWrites(3);
  const std::string path = dir_.file("numbers.txt");
  AtomicFile file(fileSystem_, path, 16);
  ASSERT_TRUE(file.open().ok());
  // Zero must still give one digit, and INT_MIN has no positive counterpart in 32 bits.
  // appendNumber flushes when fewer than 11 bytes are free: after "0 7 -7 " 7 of the 16 bytes are
  // used and 9 are free, so the buffer is written out before the 10.
  for (int32_t value : {0, 7, -7, 10, -10, 123456789, INT_MAX, INT_MIN, INT_MIN + 1}) {
    file.appendNumber(value);
    file.append(' ');
  }
  // Longer than the whole buffer, so appendLarge must fill and flush it more than once.
  file.append(std::string(40, 'x'));
  file.append('\n');
  ASSERT_TRUE(file.commit().ok());
  EXPECT_EQ(readWholeFile(path),
            "0 7 -7 10 -10 123456789 2147483647 -2147483648 -2147483647 " + std::string(40, 'x') + "\n");
}

// A save that fails at one step, with the message it must give.
struct FailingStep {
  Call call;
  // Which call of that kind fails, counted from 1.
  int nth;
  int error;
  std::string message;  // after "<path>: "
  bool creatingToo;     // the step is also taken when no file exists yet
};

TEST_F(AtomicFileTest, FailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  // The steps follow the order of a save. With 4-byte writes and a 16-byte buffer, the fifth write
  // is the first one of the second buffer, so the temporary file already holds 16 bytes when it
  // fails.
  const std::vector<FailingStep> steps = {
      {Call::kOpen, 1, EACCES, "cannot create temporary file '", true},
      {Call::kFchmod, 1, EPERM, "cannot set the file's mode: Operation not permitted", false},
      {Call::kWrite, 1, ENOSPC, "write failed: No space left on device", true},
      {Call::kWrite, 5, EIO, "write failed: Input/output error", true},
      {Call::kFsync, 1, EIO, "fsync failed: Input/output error", true},
      {Call::kClose, 1, EDQUOT, "close failed: Disk quota exceeded", true},
      {Call::kRename, 1, EXDEV, "cannot rename '", true},
  };
  enum class Target { kExisting, kNew, kLinkToExisting };
  for (const FailingStep& step : steps) {
    SCOPED_TRACE(step.message);
    for (Target target : {Target::kExisting, Target::kNew, Target::kLinkToExisting}) {
      // A new file has no mode to keep, so fchmod is not called and the planned failure would
      // never happen.
      if (target == Target::kNew && !step.creatingToo) continue;
      SCOPED_TRACE(static_cast<int>(target));
      TempDir dir;
      const std::string file = dir.file("crawl.txt");
      std::string path = file;
      std::vector<std::string> names = {"crawl.txt"};
      if (target != Target::kNew) writeWholeFile(file, "the old content\n");
      if (target == Target::kLinkToExisting) {
        path = dir.file("link.txt");
        ASSERT_EQ(::symlink("crawl.txt", path.c_str()), 0);
        names.push_back("link.txt");
      }
      FaultyFileSystem fileSystem;
      fileSystem.limitWrites(4);
      fileSystem.failOn(step.call, step.nth, step.error);

      Status status = save(fileSystem, path, newText_);
      ASSERT_FALSE(status.ok());
      // The message names the path the caller gave, even when that is a link to the file. Only its
      // start is compared, since the temporary name that follows in some messages contains the
      // process id.
      EXPECT_EQ(status.message().rfind(path + ": " + step.message, 0), 0u) << status.message();
      // Covers the steps whose listed message stops before the error text, such as the failed open
      // and rename.
      EXPECT_NE(status.message().find(std::strerror(step.error)), std::string::npos) << status.message();
      if (target == Target::kNew) {
        EXPECT_TRUE(dir.names().empty());
      } else {
        EXPECT_EQ(readWholeFile(file), "the old content\n");
        EXPECT_EQ(dir.names(), names);
      }
    }
  }
}

TEST_F(AtomicFileTest, AbandonedFileLeavesTheOldOne) {
  const std::string path = dir_.file("crawl.txt");
  writeWholeFile(path, "old\n");
  {
    // The default buffer is 1 MiB, so the text is still in memory when the block ends. The
    // destructor drops it, closes the descriptor and removes the temporary file.
    AtomicFile file(fileSystem_, path);
    ASSERT_TRUE(file.open().ok());
    file.append(newText_);
  }
  EXPECT_EQ(readWholeFile(path), "old\n");
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"crawl.txt"});
}

// A caller that puts the new version in place itself is handed the
// temporary file, whole and synced, and the file is left as it was.
TEST_F(AtomicFileTest, ReleasedFileIsLeftToTheCaller) {
  const std::string path = dir_.file("crawl.txt");
  writeWholeFile(path, "old\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  std::string temporary;
  {
    AtomicFile file(fileSystem_, path, 16);
    ASSERT_TRUE(file.open().ok());
    file.append(newText_);
    // release marks the file as handed over, so the destructor at the end of this block does not
    // remove it.
    ASSERT_TRUE(file.release(&temporary).ok());
  }
  EXPECT_EQ(readWholeFile(path), "old\n");
  ASSERT_EQ(temporary.rfind(dir_.path() + "/.quorvale-", 0), 0u) << temporary;
  EXPECT_EQ(readWholeFile(temporary), newText_);
  EXPECT_EQ(modeOf(temporary), 0640u);
  // One fsync is that of the temporary file; commit would add another for the folder after its
  // rename.
  EXPECT_EQ(fileSystem_.count(Call::kFsync), 1);
  EXPECT_EQ(fileSystem_.count(Call::kRename), 0);

  // Written in place, there is nothing to hand over.
  NoRenameFileSystem noRename;
  AtomicFile device(noRename, "/dev/null");
  ASSERT_TRUE(device.open().ok());
  device.append(newText_);
  ASSERT_TRUE(device.release(&temporary).ok());
  // The string still held the path from the first release, so this also shows that release clears
  // it.
  EXPECT_EQ(temporary, "");
}

TEST_F(AtomicFileTest, FullDeviceIsWrittenInPlaceAndReportsTheError) {
  NoRenameFileSystem fileSystem;
  // The text fits in the default buffer, so the device is first written to when commit flushes.
  // The device answers with ENOSPC, and no fsync is tried in place.
  Status status = save(fileSystem, "/dev/full", newText_, AtomicFile::kDefaultBufferSize);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "/dev/full: write failed: No space left on device");
}

TEST_F(AtomicFileTest, PipeBehindASymbolicLinkIsWrittenInPlace) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // The entry is a symbolic link whose text names no real path. open sees that the link lies in
  // /proc and opens the original path instead of following the text.
  const std::string path = "/proc/self/fd/" + std::to_string(ends[1]);
  // Nobody reads yet, but 52 bytes fit in the pipe, so the save does not block.
  Status status = save(systemFileSystem(), path, newText_);
  ::close(ends[1]);
  ASSERT_TRUE(status.ok()) << status.message();
  std::string got(200, '\0');
  // The write end is closed by now, so a save that wrote nothing would give 0 here instead of a
  // read that waits forever.
  ssize_t size = ::read(ends[0], got.data(), got.size());
  ::close(ends[0]);
  ASSERT_GT(size, 0);
  got.resize(static_cast<size_t>(size));
  EXPECT_EQ(got, newText_);
}

// Tells a replaced file from one written in place: a rename brings in another inode, while
// truncating and writing keeps the old one.
ino_t inodeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

TEST_F(AtomicFileTest, SymbolicLinksAreFollowedAndTheFileTheyLeadToIsReplaced) {
  // Each case saves through links/start; the file it leads to is data/...
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, its text
    std::string file;                                        // where the bytes must land
    // Whether the file is made beforehand, which gives a mode and an inode to compare with.
    bool existing;
  } cases[] = {
      {"one relative link", {{"links/start", "../data/crawl.txt"}}, "data/crawl.txt", true},
      {"a chain through folders",
       {{"links/start", "../data/more/next"}, {"data/more/next", "../crawl.txt"}},
       "data/crawl.txt",
       true},
      {"an absolute link", {{"links/start", dir_.file("data/crawl.txt")}}, "data/crawl.txt", true},
      {"a link to no file yet", {{"links/start", "../data/new.txt"}}, "data/new.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::create_directories(dir.file("links"));
    std::filesystem::create_directories(dir.file("data/more"));
    for (const auto& [link, text] : c.links) {
      // The table spells its absolute link with the fixture's folder, but each case runs in a
      // folder of its own. The fixture's path and the slash are cut off, leaving "data/crawl.txt",
      // which is then placed under the case's folder.
      std::string absolute = text.starts_with('/') ? dir.file(text.substr(dir_.path().size() + 1)) : text;
      ASSERT_EQ(::symlink(absolute.c_str(), dir.file(link).c_str()), 0);
    }
    const std::string file = dir.file(c.file);
    ino_t before = 0;
    if (c.existing) {
      writeWholeFile(file, "old\n");
      // An unusual mode, unlike the 0644 that a new file gets under the usual umask of 022.
      ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
      before = inodeOf(file);
    }

    // A relative link counts from the folder of the link itself. In the chain, "../data/more/next"
    // starts from links/ and "../crawl.txt" from data/more/, which ends at data/crawl.txt.
    ASSERT_TRUE(save(fileSystem_, dir.file("links/start"), newText_).ok());
    EXPECT_EQ(readWholeFile(file), newText_);
    for (const auto& link : c.links) EXPECT_TRUE(std::filesystem::is_symlink(dir.file(link.first)));
    if (c.existing) {
      EXPECT_NE(inodeOf(file), before) << "written in place, not replaced";
      EXPECT_EQ(modeOf(file), 0604u);
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"data", "links"}));
  }
}

TEST_F(AtomicFileTest, LinkLoopIsRefused) {
  // The two links point at each other. lstat looks at one link at a time and never reports a loop,
  // so open counts the links itself: it follows 40 and fails with ELOOP at the next.
  ASSERT_EQ(::symlink("b", dir_.file("a").c_str()), 0);
  ASSERT_EQ(::symlink("a", dir_.file("b").c_str()), 0);
  Status status = save(fileSystem_, dir_.file("a"), newText_);
  EXPECT_EQ(status.message(), dir_.file("a") + ": cannot follow its symbolic links: Too many levels of symbolic links");
}

TEST_F(AtomicFileTest, FullDeviceBehindALinkIsWrittenInPlace) {
  ASSERT_EQ(::symlink("/dev/full", dir_.file("full").c_str()), 0);
  NoRenameFileSystem fileSystem;
  // Following the link leads to a device, which is neither a regular file nor a link, so open
  // falls back to writing in place through the path it was given.
  Status status = save(fileSystem, dir_.file("full"), newText_, AtomicFile::kDefaultBufferSize);
  EXPECT_EQ(status.message(), dir_.file("full") + ": write failed: No space left on device");
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.file("full")));
}

TEST_F(AtomicFileTest, LongestNamesSave) {
  // 255 bytes is the usual limit for one name on Linux. A temporary name made by adding to the
  // target's name would not fit, whereas the hashed one has a fixed length. The second save also
  // goes through the listing of the folder and the replacing of an existing file.
  for (size_t length : {250, 255}) {
    SCOPED_TRACE(length);
    TempDir dir;
    const std::string name(length, 'n');
    ASSERT_TRUE(save(fileSystem_, dir.file(name), newText_).ok());
    ASSERT_TRUE(save(fileSystem_, dir.file(name), "again\n").ok());
    EXPECT_EQ(readWholeFile(dir.file(name)), "again\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{name});
  }
}

// Forks a process that saves through the file system and is killed with
// SIGKILL at the given call. Returns once it is gone.
void saveAndDie(const std::string& path, Call call, int nth, const std::string& text) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FaultyFileSystem fileSystem;
    // A full 4096-byte buffer takes five writes, four of 1000 bytes and one of 96. The text of
    // 100000 bytes needs 122 writes, so death at the 50th falls in the middle of the file.
    fileSystem.limitWrites(1000);
    fileSystem.dieOn(call, nth);
    // Dies inside the save; what it would return is never seen.
    (void)save(fileSystem, path, text, 4096);
    ::_exit(0);
  }
  int status = 0;
  // Reaping the child matters for the next save: until then its process id still answers kill with
  // signal 0, and its temporary file would be taken for that of a live process.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Death by SIGKILL proves that the chosen call was reached; a save that ran to its end would
  // exit with 0.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

TEST_F(AtomicFileTest, SaveKilledPartWayThroughALinkLeavesTheFileAndTheNextSaveClearsUp) {
  const std::string bigText(100000, 'x');
  const struct {
    Call call;
    int nth;
  } moments[] = {{Call::kWrite, 1}, {Call::kWrite, 50}, {Call::kFsync, 1}, {Call::kRename, 1}};
  const std::string file = dir_.file("crawl.txt");
  const std::string link = dir_.file("link.txt");
  writeWholeFile(file, "the old content\n");
  ASSERT_EQ(::symlink("crawl.txt", link.c_str()), 0);
  // Each killed save leaves its temporary file; the next save, killed or
  // not, removes it.
  std::string someTemporary;
  for (const auto& moment : moments) {
    SCOPED_TRACE(static_cast<int>(moment.call) * 100 + moment.nth);
    saveAndDie(link, moment.call, moment.nth, bigText);
    EXPECT_EQ(readWholeFile(file), "the old content\n");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    std::vector<std::string> names = dir_.names();
    // The file, the link and one temporary file. A fourth name would mean that the save did not
    // clear what the one before it left. The temporary name comes first because a dot sorts before
    // letters.
    ASSERT_EQ(names.size(), 3u);
    // Each child has its own process id, so a new name shows that this file comes from the latest
    // save.
    ASSERT_NE(names.front(), someTemporary);
    someTemporary = names.front();
    EXPECT_EQ(someTemporary.size(), AtomicFile::kTemporaryNameLength) << someTemporary;
  }

  // What a live process (here init) or a save of another target left stays.
  ASSERT_TRUE(someTemporary.starts_with(".quorvale-"));
  const size_t pidAt = someTemporary.size() - std::string("0000000000-00.tmp").size();
  // Same target prefix but process 1, which exists: kill reports success or a lack of permission,
  // never ESRCH, so the file is kept.
  const std::string alive = someTemporary.substr(0, pidAt) + "0000000001-00.tmp";
  // The process id is above what Linux hands out, so its owner is surely gone. Only the differing
  // hash, which is not that of crawl.txt, protects this file.
  const std::string otherTarget = ".quorvale-0000000000000000-0999999999-00.tmp";
  writeWholeFile(dir_.file(alive), "");
  writeWholeFile(dir_.file(otherTarget), "");

  ASSERT_TRUE(save(fileSystem_, link, newText_).ok());
  EXPECT_EQ(readWholeFile(file), newText_);
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{otherTarget, alive, "crawl.txt", "link.txt"}));
}

TEST_F(AtomicFileTest, FolderWithoutWritePermissionIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write into any folder";
  const std::string folder = dir_.file("locked");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  writeWholeFile(folder + "/crawl.txt", "old\n");
  // The folder can still be listed but not changed. The file itself stays writable, yet replacing
  // it needs a new name in the folder, so the save fails when it creates the temporary file.
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  Status status = save(fileSystem_, folder + "/crawl.txt", newText_);
  ::chmod(folder.c_str(), 0755);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.message().find(": Permission denied"), std::string::npos) << status.message();
  EXPECT_EQ(readWholeFile(folder + "/crawl.txt"), "old\n");
}

TEST_F(AtomicFileTest, PathsThatCannotBeWrittenAreRefusedAtOpen) {
  writeWholeFile(dir_.file("plain"), "x");
  // The cases stop at different points in open. Below a plain file, lstat itself fails. A folder
  // is neither a regular file nor a link, so it is opened in place and refused. In a missing
  // folder, lstat reports ENOENT as for a new file, and only creating the temporary file fails.
  // The empty name is refused before any call.
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {dir_.file("plain/crawl.txt"), dir_.file("plain/crawl.txt") + ": cannot look at the file: Not a directory"},
      {dir_.path(), dir_.path() + ": cannot open for writing: Is a directory"},
      {dir_.file("missing/crawl.txt"),
       dir_.file("missing/crawl.txt") + ": cannot create temporary file '" + dir_.file("missing/.quorvale-")},
      {"", "cannot save: the file name is empty"},
  };
  for (const auto& c : cases) {
    AtomicFile file(fileSystem_, c.path);
    Status status = file.open();
    ASSERT_FALSE(status.ok()) << c.path;
    EXPECT_EQ(status.message().rfind(c.message, 0), 0u) << status.message();
  }
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"plain"});
}

// The real file system, writing down the ranges that a save sends on to the
// disk ahead of its sync; each of those calls fails when failsWriteback.
class WritebackFileSystem : public PosixFileSystem {
 public:
  explicit WritebackFileSystem(bool failsWriteback) : failsWriteback_(failsWriteback) {}

  int startWriteback(int fd, off_t offset, off_t size) override {
    // Recorded before the failure, so that both kinds of run can be compared with the same list.
    ranges.push_back({offset, size});
    if (failsWriteback_) {
      errno = EIO;
      return -1;
    }
    return PosixFileSystem::startWriteback(fd, offset, size);
  }

  std::vector<std::pair<off_t, off_t>> ranges;  // (offset, size) a call

 private:
  const bool failsWriteback_;
};

// A save of a large file sends its bytes on to the disk in order as it goes,
// whether or not the system takes that up; a save in place (onto a device
// or a pipe, never synced) sends nothing.
TEST_F(AtomicFileTest, LargeSaveSendsItsBytesToTheDiskAsItGoes) {
  const off_t step = AtomicFile::kWritebackBytes;
  // Two full steps of 8 MiB and a rest too small to start a third.
  const std::string text(static_cast<size_t>(2 * step + 12345), 'x');
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    WritebackFileSystem fileSystem(fails);
    const std::string path = dir_.file("big.txt");
    AtomicFile file(fileSystem, path);
    ASSERT_TRUE(file.open().ok());
    // The pieces do not divide the 1 MiB buffer evenly, but appendLarge fills it to the end before
    // it flushes, so the writes still end on whole MiB.
    for (size_t at = 0; at < text.size(); at += 100000) file.append(std::string_view(text).substr(at, 100000));
    Status status = file.commit();
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(readWholeFile(path), text);
    using Range = std::pair<off_t, off_t>;
    // The eighth flush brings the total to 8 MiB and sends on the first range, the sixteenth sends
    // the second. The last 12345 bytes stay below the step and are left to the fsync.
    EXPECT_EQ(fileSystem.ranges, (std::vector<Range>{{0, step}, {step, step}}));
  }
  WritebackFileSystem inPlace(false);
  AtomicFile device(inPlace, "/dev/null");
  ASSERT_TRUE(device.open().ok());
  device.append(text);
  ASSERT_TRUE(device.commit().ok());
  // The text is longer than two steps, so it is the missing temporary file, not the size, that
  // keeps flush from sending ranges.
  EXPECT_TRUE(inPlace.ranges.empty());
}

// The real file system with the interrupt of the process, except that its
// first write stalls a save: it says 'w' on report, waits for Ctrl-C, says
// 'i', and goes on once a byte comes on go.
class StallingFileSystem : public PosixFileSystem {
 public:
  StallingFileSystem(Interrupt& interrupt, int report, int go) : interrupt_(interrupt), report_(report), go_(go) {}

  // Handing out the interrupt makes AtomicFile mark its temporary file for removal, which the
  // second Ctrl-C relies on.
  Interrupt* interrupt() override { return &interrupt_; }

  ssize_t write(int fd, const void* data, size_t size) override {
    if (!stalled_) {
      stalled_ = true;
      say('w');
      pollfd wake = {interrupt_.wakeFd(), POLLIN, 0};
      // A signal makes poll return -1 with EINTR, so it is asked again until the wake descriptor
      // is readable.
      while (::poll(&wake, 1, -1) != 1) {
      }
      // Tells the parent that the first Ctrl-C has been taken in. Without this a second SIGINT
      // sent at once could merge with a first one still pending, since such signals are not
      // queued.
      say('i');
      char byte;
      // With two interrupts no byte is ever sent, and the process is ended while it waits here.
      if (::read(go_, &byte, 1) != 1) _exit(4);
    }
    return PosixFileSystem::write(fd, data, size);
  }

 private:
  void say(char c) {
    if (::write(report_, &c, 1) != 1) _exit(5);
  }

  Interrupt& interrupt_;
  int report_, go_;
  bool stalled_ = false;
};

// Ctrl-C in a process that saves, with the signal handler of the program: the
// first lets the save end, the second ends the process, leaving the old file
// and no temporary one.
TEST_F(AtomicFileTest, CtrlCDuringASave) {
  struct Case {
    int interrupts;
    bool killed;
    std::string left;  // what the target holds afterwards
  } cases[] = {
      {1, false, newText_},
      {2, true, "old\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interrupts);
    const std::string path = dir_.file("crawl.txt");
    // Written anew for each case, since the first one leaves the new text in the file.
    writeWholeFile(path, "old\n");
    int report[2], go[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();
    if (child == 0) {
      // The handler is installed in the child alone, so the test process keeps its own reaction to
      // SIGINT.
      Interrupt interrupt;
      installInterruptHandler(interrupt);
      StallingFileSystem stalling(interrupt, report[1], go[0]);
      // _exit skips the destructors of the objects copied by fork; the child's copy of the
      // temporary folder must not remove what the parent still checks.
      _exit(save(stalling, path, newText_).ok() ? 0 : 1);
    }
    // With the parent's copy of this end closed, a child that dies early makes the reads below
    // return 0 instead of hanging.
    close(report[1]);
    close(go[0]);
    char said = 0;
    // Once the child has said this it is inside its first write, so the handler is installed and
    // the temporary file exists before the signal is sent.
    ASSERT_EQ(read(report[0], &said, 1), 1);
    EXPECT_EQ(said, 'w');
    EXPECT_EQ(dir_.names().size(), 2u) << "the temporary file is there";
    kill(child, SIGINT);
    ASSERT_EQ(read(report[0], &said, 1), 1);
    EXPECT_EQ(said, 'i');
    if (c.interrupts == 2) {
      kill(child, SIGINT);
    } else {
      EXPECT_EQ(write(go[1], "g", 1), 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(report[0]);
    close(go[1]);
    if (c.killed) {
      // The process must die of the signal itself, not leave through an exit code.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(readWholeFile(path), c.left);
    // With one interrupt the temporary file was renamed over the target. With two, the process
    // died without running the destructor of AtomicFile, so the mark for the second interrupt must
    // have removed it.
    EXPECT_EQ(dir_.names(), std::vector<std::string>{"crawl.txt"});
  }
}

}  // namespace
