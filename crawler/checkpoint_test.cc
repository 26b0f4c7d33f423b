#include "crawler/checkpoint.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "storage/data_file.h"
#include "testing/faulty_file_system.h"
#include "testing/memory_stream.h"
#include "testing/temp_dir.h"

namespace {

using Call = FaultyFileSystem::Call;

// The people a data file holds, or -1 when it cannot be read.
long peopleIn(const std::string& path) {
  FriendNetwork network;
  if (!readDataFile(network, path, systemFileSystem()).ok()) return -1;
  return static_cast<long>(network.people().size());
}

// Makes every save take five seconds of the fake clock.
class SlowFileSystem : public PosixFileSystem {
 public:
  explicit SlowFileSystem(double* now) : now_(now) {}
  int rename(const char* from, const char* to) override {
    *now_ += 5;
    return PosixFileSystem::rename(from, to);
  }

 private:
  double* now_;
};

class CheckpointTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  // One more person in the network, as a visit would find.
  void grow() { network_.addDiscovered(static_cast<int32_t>(network_.people().size()) + 100, 1); }

  TempDir dir_;
  const std::string path_ = dir_.file("checkpoint.txt");
  double now_ = 1000;
  SecondsClock clock_ = [this] { return now_; };
  FriendNetwork network_;
  GatherProgress progress_;
  MemoryStream errors_;
};

TEST_F(CheckpointTest, SavesAfterAVisitOnceTheIntervalHasPassedAndWhenTheGatherEnds) {
  FaultyFileSystem fileSystem;
  Checkpoint checkpoint(path_, 60, errors_.file(), fileSystem, clock_);
  network_.start(1);
  now_ += 500;  // before the gather: does not count
  checkpoint.startGather();
  // {seconds since the gather started, people the file holds after the visit}
  const struct {
    double at;
    long saved;
  } visits[] = {{10, -1}, {59.9, -1}, {60, 4}, {100, 4}, {119.9, 4}, {120, 7}, {200, 8}};
  for (const auto& visit : visits) {
    SCOPED_TRACE(visit.at);
    grow();
    now_ = 1500 + visit.at;
    checkpoint.onVisitApplied(network_, progress_);
    EXPECT_EQ(peopleIn(path_), visit.saved);
  }
  grow();
  now_ += 1;
  checkpoint.onGatherEnd(network_, progress_);
  EXPECT_EQ(peopleIn(path_), 9);
  EXPECT_FALSE(checkpoint.failed());
  EXPECT_EQ(errors_.text(), "");
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"checkpoint.txt"});
}

TEST_F(CheckpointTest, FailedSaveKeepsThePreviousFileAndTheCrawlGoesOn) {
  const struct {
    Call call;
    int error;
    std::string message;
  } faults[] = {
      {Call::kWrite, ENOSPC, "write failed: No space left on device"},
      {Call::kOpen, EROFS, "cannot create temporary file '"},
      {Call::kFsync, EIO, "fsync failed: Input/output error"},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.message);
    TempDir dir;
    const std::string path = dir.file("checkpoint.txt");
    MemoryStream errors;
    FaultyFileSystem fileSystem;
    Checkpoint checkpoint(path, 1, errors.file(), fileSystem, clock_);
    network_.start(1);
    checkpoint.startGather();
    now_ += 1;
    checkpoint.onVisitApplied(network_, progress_);
    ASSERT_EQ(peopleIn(path), static_cast<long>(network_.people().size()));
    const long before = peopleIn(path);

    fileSystem.failOn(fault.call, fileSystem.count(fault.call) + 1, fault.error);
    grow();
    now_ += 1;
    checkpoint.onVisitApplied(network_, progress_);
    EXPECT_EQ(peopleIn(path), before);
    EXPECT_TRUE(checkpoint.failed());
    const std::string line = "quorvale: checkpoint not saved, the crawl goes on: " + path + ": " + fault.message;
    EXPECT_EQ(errors.text().rfind(line, 0), 0u) << errors.text();
    EXPECT_EQ(errors.text().find('\n'), errors.text().size() - 1) << "one line";
    EXPECT_EQ(dir.names(), std::vector<std::string>{"checkpoint.txt"});

    // The next save works again, and the run still ends as failed.
    grow();
    checkpoint.onGatherEnd(network_, progress_);
    EXPECT_EQ(peopleIn(path), before + 2);
    EXPECT_TRUE(checkpoint.failed());
  }
}

TEST_F(CheckpointTest, FullDeviceFails) {
  Checkpoint checkpoint("/dev/full", 60, errors_.file(), systemFileSystem(), clock_);
  network_.start(1);
  checkpoint.onGatherEnd(network_, progress_);
  EXPECT_TRUE(checkpoint.failed());
  EXPECT_EQ(errors_.text(),
            "quorvale: checkpoint not saved, the crawl goes on: /dev/full: write failed: No space left on device\n");
}

TEST_F(CheckpointTest, SlowSaveStretchesTheInterval) {
  SlowFileSystem fileSystem(&now_);
  Checkpoint checkpoint(path_, 60, errors_.file(), fileSystem, clock_);
  network_.start(1);
  checkpoint.startGather();
  now_ += 60;
  checkpoint.onVisitApplied(network_, progress_);  // takes 5 s, more than 5% of 60 s
  EXPECT_EQ(checkpoint.intervalSeconds(), 100);
  const double saved = now_;
  grow();
  now_ = saved + 99;
  checkpoint.onVisitApplied(network_, progress_);
  EXPECT_EQ(peopleIn(path_), 1);
  now_ = saved + 100;
  checkpoint.onVisitApplied(network_, progress_);
  EXPECT_EQ(peopleIn(path_), 2);
}

}  // namespace
