#include "crawler/checkpoint.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "network/data_file.h"
#include "storage/journal.h"
#include "testing/faulty_file_system.h"
#include "testing/memory_stream.h"
#include "testing/random_visit.h"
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

}  // namespace
