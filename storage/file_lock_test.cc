#include "storage/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace {

// A child process that claims a target and holds it until told to let go,
// or is killed.
class OtherRun {
 public:
  explicit OtherRun(const std::string& target) {
    int ready[2], done[2];
    if (pipe(ready) != 0 || pipe(done) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(done[1]);
      {
        FileLock lock;
        const char outcome = lock.acquire(target).ok() ? 'y' : 'n';
        (void)!write(ready[1], &outcome, 1);
        char byte;
        (void)!read(done[0], &byte, 1);
      }
      _exit(0);
    }
    close(ready[1]);
    close(done[0]);
    char outcome = 'n';
    (void)!read(ready[0], &outcome, 1);
    close(ready[0]);
    holds_ = outcome == 'y';
    done_ = done[1];
  }
  ~OtherRun() {
    if (pid_ > 0) kill();
  }

  bool holds() const { return holds_; }
  pid_t pid() const { return pid_; }
  // Ends the child the way it ends itself: letting go of the claim.
  void end() { finish(false); }
  // Ends the child with SIGKILL: no destructor runs.
  void kill() { finish(true); }

 private:
  void finish(bool killed) {
    if (killed) ::kill(pid_, SIGKILL);
    close(done_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int done_ = -1;
  bool holds_ = false;
};

TEST(FileLockTest, ASecondRunIsRefusedWithTheHoldersProcessIdUntilTheFirstEnds) {
  TempDir folder;
  const std::string target = folder.file("crawl.txt");
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "ended");
    OtherRun other(target);
    ASSERT_TRUE(other.holds());
    FileLock lock;
    pid_t holder = 0;
    Status refused = lock.acquire(target, &holder);
    EXPECT_TRUE(refused.isInvalidArgument()) << refused.message();
    EXPECT_EQ(holder, other.pid());
    EXPECT_FALSE(lock.held());

    const pid_t pid = other.pid();
    killed ? other.kill() : other.end();
    Status claimed = lock.acquire(target, &holder);
    EXPECT_TRUE(claimed.ok()) << claimed.message() << " (holder was " << pid << ")";
    EXPECT_TRUE(lock.held());
  }
  // The claim let go leaves the folder as it was.
  EXPECT_TRUE(folder.names().empty());
}

TEST(FileLockTest, TheTargetItselfIsNeverMadeOrTouched) {
  TempDir folder;
  const std::string target = folder.file("crawl.txt");
  {
    FileLock lock;
    ASSERT_TRUE(lock.acquire(target).ok());
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::exists(FileLock::lockPathOf(target)));
  }
  EXPECT_FALSE(std::filesystem::exists(FileLock::lockPathOf(target)));
}

TEST(FileLockTest, ALockFileLeftByAKilledRunIsClaimedAgain) {
  TempDir folder;
  const std::string target = folder.file("crawl.txt");
  writeWholeFile(FileLock::lockPathOf(target), "");
  FileLock lock;
  EXPECT_TRUE(lock.acquire(target).ok());
}

TEST(FileLockTest, ResolveTargetNamesOneFileByEveryPathToIt) {
  TempDir folder;
  ASSERT_EQ(mkdir(folder.file("data").c_str(), 0777), 0);
  writeWholeFile(folder.file("data/crawl.txt"), "0 people\n");
  ASSERT_EQ(symlink("data/crawl.txt", folder.file("link.txt").c_str()), 0);
  ASSERT_EQ(symlink("data/new.txt", folder.file("dangling.txt").c_str()), 0);
  ASSERT_EQ(symlink("data", folder.file("folder-link").c_str()), 0);

  std::string real;
  ASSERT_TRUE(resolveTarget(folder.file("data/crawl.txt"), &real).ok());
  struct Case {
    std::string path;
    std::string target;
  } cases[] = {
      {folder.file("data/./crawl.txt"), real},
      {folder.file("data/../data/crawl.txt"), real},
      {folder.file("link.txt"), real},
      {folder.file("folder-link/crawl.txt"), real},
      // A link to a file not made yet: the save makes that file.
      {folder.file("dangling.txt"), real.substr(0, real.rfind('/')) + "/new.txt"},
  };
  for (const Case& c : cases) {
    std::string target;
    ASSERT_TRUE(resolveTarget(c.path, &target).ok()) << c.path;
    EXPECT_EQ(target, c.target) << c.path;
  }

  std::string target;
  Status missing = resolveTarget(folder.file("no-such-folder/crawl.txt"), &target);
  EXPECT_TRUE(missing.isNotFound());
  EXPECT_NE(missing.message().find("no-such-folder"), std::string::npos) << missing.message();
}

}  // namespace
