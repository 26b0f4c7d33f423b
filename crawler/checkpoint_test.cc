#include "crawler/checkpoint.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "crawler/gather.h"
#include "storage/data_file.h"
#include "storage/journal.h"
#include "testing/faulty_file_system.h"
#include "testing/memory_stream.h"
#include "testing/random_visit.h"
#include "testing/scripted_site.h"
#include "testing/temp_dir.h"

namespace {

using Call = FaultyFileSystem::Call;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CheckpointTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  // The data file of a network, as -write saves it.
  std::string bytesOf(const FriendNetwork& network) {
    EXPECT_TRUE(writeDataFile(network, scratch_.file("written.txt"), systemFileSystem()).ok());
    return readAll(scratch_.file("written.txt"));
  }

  // What -read of the checkpoint gives, as a data file ("" when it fails).
  std::string checkpointRead() {
    FriendNetwork network;
    Status status = readCheckpointFile(network, path_, systemFileSystem());
    EXPECT_TRUE(status.ok()) << status.message();
    return status.ok() ? bytesOf(network) : "";
  }

  void visit(Checkpoint& checkpoint) {
    progress_.visited = applyRandomVisit(network_, random_);
    ASSERT_NE(progress_.visited, nullptr);
    checkpoint.onVisitApplied(network_, progress_);
  }

  // Polls the checkpoint between visits until the data file is no longer
  // `before`: a replace in the background has been put in place.
  void waitForReplace(Checkpoint& checkpoint, const std::string& before) {
    while (readAll(path_) == before) {
      usleep(1000);
      checkpoint.onRequestFinished(network_, progress_);
    }
  }

  TempDir dir_, scratch_;
  const std::string path_ = dir_.file("checkpoint.txt");
  double now_ = 1000;
  SecondsClock clock_ = [this] { return now_; };
  FriendNetwork network_;
  GatherProgress progress_;
  MemoryStream errors_;
  std::mt19937 random_{3};
};

TEST_F(CheckpointTest, EveryVisitIsKeptAtOnceAndAVisitWritesOnlyItself) {
  network_.start(1);
  for (int i = 0; i < 300; ++i) applyRandomVisit(network_, random_);
  FaultyFileSystem fileSystem;
  Checkpoint checkpoint(path_, 60, errors_.file(), fileSystem, clock_);
  checkpoint.startGather(network_);
  const std::string base = readAll(path_);
  EXPECT_EQ(base, bytesOf(network_)) << "the network was not in the file: it is written whole";
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    const size_t journal = readAll(journalPath(path_)).size();
    visit(checkpoint);
    EXPECT_EQ(checkpointRead(), bytesOf(network_));
    EXPECT_EQ(readAll(path_), base);
    EXPECT_LT(readAll(journalPath(path_)).size() - journal, 100u) << "the visit's record only";
  }
  checkpoint.onGatherEnd(network_, progress_);
  EXPECT_EQ(readAll(path_), bytesOf(network_));
  FileTie tie;
  ASSERT_TRUE(tieOfFile(systemFileSystem(), path_, &tie).ok());
  EXPECT_EQ(readAll(journalPath(path_)), journalHeader(tie)) << "no record left";
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"checkpoint.txt", "checkpoint.txt.journal"}));

  // A gather that follows on the same network writes nothing whole; one
  // after -start (another person) does.
  const int renames = fileSystem.count(Call::kRename);
  checkpoint.startGather(network_);
  EXPECT_EQ(fileSystem.count(Call::kRename), renames);
  network_.start(2);
  checkpoint.startGather(network_);
  EXPECT_GT(fileSystem.count(Call::kRename), renames);
  EXPECT_EQ(checkpointRead(), bytesOf(network_));
  EXPECT_FALSE(checkpoint.failed());
  EXPECT_EQ(errors_.text(), "");
}

TEST_F(CheckpointTest, GatherOfTheNetworkReadFromTheCheckpointGoesOnWithItsJournal) {
  const struct {
    const char* what;
    bool cutJournal;    // the crash came during an append
    bool fileReplaced;  // something wrote the file between the read and the gather
    bool writesWhole;
  } cases[] = {
      {"as read", false, false, false},
      {"journal cut inside its last record", true, false, true},
      {"file replaced since the read", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.file("checkpoint.txt");
    FriendNetwork crawled;
    crawled.start(1);
    for (int i = 0; i < 100; ++i) applyRandomVisit(crawled, random_);
    {
      // A crawl that ends without its closing checkpoint, as a kill ends it.
      Checkpoint killed(path, 60, errors_.file(), systemFileSystem(), clock_);
      killed.startGather(crawled);
      for (int i = 0; i < 3; ++i) {
        progress_.visited = applyRandomVisit(crawled, random_);
        killed.onVisitApplied(crawled, progress_);
      }
    }
    if (c.cutJournal) {
      const std::string journal = readAll(journalPath(path));
      std::ofstream(journalPath(path), std::ios::binary | std::ios::trunc) << journal.substr(0, journal.size() - 1);
    }
    FriendNetwork resumed;
    CheckpointOrigin origin;
    ASSERT_TRUE(readCheckpointFile(resumed, path, systemFileSystem(), &origin).ok());
    if (c.fileReplaced) {
      ASSERT_TRUE(writeDataFile(resumed, dir.file("same.txt"), systemFileSystem()).ok());
      ASSERT_EQ(std::rename(dir.file("same.txt").c_str(), path.c_str()), 0);
    }
    FaultyFileSystem fileSystem;
    Checkpoint checkpoint(path, 60, errors_.file(), fileSystem, clock_);
    checkpoint.startGather(resumed, &origin);
    EXPECT_EQ(fileSystem.count(Call::kRename) > 0, c.writesWhole);
    for (int i = 0; i < 3; ++i) {
      progress_.visited = applyRandomVisit(resumed, random_);
      checkpoint.onVisitApplied(resumed, progress_);
    }
    FriendNetwork read;
    ASSERT_TRUE(readCheckpointFile(read, path, systemFileSystem()).ok());
    EXPECT_EQ(bytesOf(read), bytesOf(resumed));
  }
  EXPECT_EQ(errors_.text(), "");
}

// -write of the checkpoint's own file between two gathers of the run: the
// save removes the journal, so the next gather writes the file whole and
// appends to a journal of its own, not to the one removed.
TEST_F(CheckpointTest, SaveOfTheCheckpointsFileBetweenGathersLosesNoVisit) {
  network_.start(1);
  Checkpoint checkpoint(path_, 60, errors_.file(), systemFileSystem(), clock_);
  checkpoint.startGather(network_);
  for (int i = 0; i < 5; ++i) visit(checkpoint);
  checkpoint.onGatherEnd(network_, progress_);
  ASSERT_TRUE(writeDataFile(network_, path_, systemFileSystem()).ok());
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"checkpoint.txt"});

  checkpoint.startGather(network_);
  for (int i = 0; i < 5; ++i) visit(checkpoint);
  EXPECT_EQ(checkpointRead(), bytesOf(network_));
  EXPECT_EQ(errors_.text(), "");
}

TEST_F(CheckpointTest, JournalThatOutgrowsItsFileIsReplacedWhileTheCrawlGoesOn) {
  network_.start(1);
  Checkpoint checkpoint(path_, 60, errors_.file(), systemFileSystem(), clock_);
  checkpoint.startGather(network_);
  std::string file = readAll(path_);
  int replaces = 0;
  for (int i = 0; i < 300; ++i) {
    visit(checkpoint);
    ASSERT_EQ(checkpointRead(), bytesOf(network_)) << "at visit " << i;
    const std::string now = readAll(path_);
    if (now != file) ++replaces;
    file = now;
    // The journal stays within its file, but for the visits of a replace
    // under way.
    EXPECT_LT(readAll(journalPath(path_)).size(), 2 * file.size() + 2000);
  }
  EXPECT_GT(replaces, 2);
  checkpoint.onGatherEnd(network_, progress_);
  EXPECT_EQ(readAll(path_), bytesOf(network_));
  EXPECT_EQ(errors_.text(), "");
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"checkpoint.txt", "checkpoint.txt.journal"}));
}

TEST_F(CheckpointTest, JournalWriteThatFailsLosesNoVisit) {
  network_.start(1);
  for (int i = 0; i < 200; ++i) applyRandomVisit(network_, random_);
  FaultyFileSystem fileSystem;
  Checkpoint checkpoint(path_, 60, errors_.file(), fileSystem, clock_);
  checkpoint.startGather(network_);
  visit(checkpoint);
  const std::string before = readAll(path_);

  fileSystem.failOn(Call::kWrite, fileSystem.count(Call::kWrite) + 1, ENOSPC);
  visit(checkpoint);
  EXPECT_TRUE(checkpoint.failed());
  EXPECT_EQ(errors_.text(), "quorvale: checkpoint not saved, the crawl goes on: " + journalPath(path_) +
                                ": write failed: No space left on device\n");
  // The file is replaced with the network of that visit, and the visits
  // that follow go to the new journal.
  waitForReplace(checkpoint, before);
  for (int i = 0; i < 5; ++i) visit(checkpoint);
  EXPECT_EQ(checkpointRead(), bytesOf(network_));
  EXPECT_EQ(errors_.text().find('\n'), errors_.text().size() - 1) << "one line";
}

TEST_F(CheckpointTest, FailedReplaceIsTriedAgainAfterTheRetrySeconds) {
  network_.start(1);
  FaultyFileSystem fileSystem;
  Checkpoint checkpoint(path_, 30, errors_.file(), fileSystem, clock_);
  fileSystem.failOn(Call::kOpen, 1, EROFS);
  checkpoint.startGather(network_);
  EXPECT_TRUE(checkpoint.failed());
  EXPECT_EQ(errors_.text().rfind("quorvale: checkpoint not saved, the crawl goes on: ", 0), 0u) << errors_.text();
  now_ += 29;
  visit(checkpoint);
  EXPECT_FALSE(std::ifstream(path_).good()) << "tried again too soon";
  now_ += 1;
  visit(checkpoint);
  waitForReplace(checkpoint, "");
  EXPECT_EQ(checkpointRead(), bytesOf(network_));
  EXPECT_EQ(errors_.text().find('\n'), errors_.text().size() - 1) << "one line";
}

TEST_F(CheckpointTest, DeviceGetsTheWholeNetworkAtTheEndOnly) {
  Checkpoint checkpoint("/dev/full", 60, errors_.file(), systemFileSystem(), clock_);
  network_.start(1);
  checkpoint.startGather(network_);
  visit(checkpoint);
  EXPECT_EQ(errors_.text(), "");
  checkpoint.onGatherEnd(network_, progress_);
  EXPECT_TRUE(checkpoint.failed());
  EXPECT_EQ(errors_.text(),
            "quorvale: checkpoint not saved, the crawl goes on: /dev/full: write failed: No space left on device\n");
}

// Holds each new version of the checkpoint back, at the sync that ends its
// write, while the test arms it, until the crawl has applied ten visits
// more: the replace ends only if the crawl goes on without it (or after ten
// seconds). Only a replace's child syncs while the crawl runs.
class HeldReplaceFileSystem : public PosixFileSystem {
 public:
  explicit HeldReplaceFileSystem(const TempDir& dir)
      : armed_(dir.file("armed")), held_(dir.file("held")), go_(dir.file("go")) {}
  int fsync(int fd) override {
    if (exists(armed_)) {
      std::ofstream(held_).put('1');
      for (int i = 0; i < 1000 && !exists(go_) && exists(armed_); ++i) usleep(10000);
      std::remove(go_.c_str());
    }
    return PosixFileSystem::fsync(fd);
  }

  const std::string armed_, held_, go_;

 private:
  static bool exists(const std::string& path) { return std::ifstream(path).good(); }
};

// Passes a gather on to the checkpoint, and lets a held replace go once
// ten visits have been applied while it was held.
class ReleasingObserver : public GatherObserver {
 public:
  ReleasingObserver(Checkpoint& checkpoint, const HeldReplaceFileSystem& files)
      : checkpoint_(checkpoint), files_(files) {}
  void onVisitApplied(const FriendNetwork& network, const GatherProgress& progress) override {
    checkpoint_.onVisitApplied(network, progress);
    if (std::remove(files_.held_.c_str()) == 0) held_ = true;
    if (held_ && ++visitsWhileHeld_ % 10 == 0) {
      held_ = false;
      std::ofstream(files_.go_).put('1');
    }
  }
  void onRequestFinished(const FriendNetwork& network, const GatherProgress& progress) override {
    checkpoint_.onRequestFinished(network, progress);
  }
  void onGatherEnd(const FriendNetwork& network, const GatherProgress& progress) override {
    std::remove(files_.armed_.c_str());
    checkpoint_.onGatherEnd(network, progress);
  }

  int visitsWhileHeld_ = 0;

 private:
  Checkpoint& checkpoint_;
  const HeldReplaceFileSystem& files_;
  bool held_ = false;
};

TEST_F(CheckpointTest, ReplaceWithTransfersInFlightTimesNoneOut) {
  // A chain of members, each listing the next ten, so that the window of
  // eight visits stays full; the journal outgrows the file at the first
  // visit.
  ScriptedSite site;
  constexpr int kMembers = 200;
  for (int id = 1; id <= kMembers; ++id) {
    std::vector<int> next;
    for (int other = id + 1; other <= std::min(kMembers, id + 10); ++other) next.push_back(other);
    auto slowly = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    site.answer("/user.jsp?id=" + std::to_string(id),
                {200, profilePage("Member " + std::to_string(id), "Town"), slowly});
    site.answer("/friends.jsp?id=" + std::to_string(id) + "&start=0", {200, friendsPage(next), slowly});
  }
  site.web().settings().connections = 8;
  site.web().settings().timeoutMs = 2000;
  MemoryStream console;
  HeldReplaceFileSystem fileSystem(scratch_);
  Checkpoint checkpoint(path_, 60, errors_.file(), fileSystem);
  ReleasingObserver observer(checkpoint, fileSystem);
  CrawlSettings settings;
  settings.console = console.file();
  settings.errors = errors_.file();
  settings.web = &site.web();
  settings.observer = &observer;
  network_.start(1);
  checkpoint.startGather(network_);
  std::ofstream(fileSystem.armed_).put('1');
  const GatherResult result = gather(network_, -1, settings);
  EXPECT_EQ(result.end, GatherEnd::kDone);
  EXPECT_EQ(errors_.text(), "");
  EXPECT_EQ(network_.people().size(), static_cast<size_t>(kMembers));
  EXPECT_GE(observer.visitsWhileHeld_, 10) << "the crawl waited for the replace";
  EXPECT_EQ(checkpointRead(), bytesOf(network_));
  EXPECT_GT(site.mostAtOnce(), 1);
}

}  // namespace
