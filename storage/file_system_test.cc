#include "storage/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "testing/temp_dir.h"
#include "util/interrupt.h"

namespace {

// An InterruptibleFileSystem over the real one, with an interrupt of its own.
class InterruptibleFileSystemTest : public testing::Test {
 protected:
  InterruptibleFileSystemTest() {
    fifo_ = folder_.file("fifo");
    EXPECT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
  }

  void wake() { interrupt_.request(); }

  // Reads to the end, or to the first failure (as -1).
  std::string readAll(int fd, ssize_t* last) {
    std::string text;
    char buffer[64];
    while ((*last = files_.read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(*last));
    return text;
  }

  TempDir folder_;
  std::string fifo_;
  Interrupt interrupt_;
  PosixFileSystem posix_;
  InterruptibleFileSystem files_{posix_, interrupt_};
};

TEST_F(InterruptibleFileSystemTest, AFifoThatNobodyWritesGivesWayToTheWake) {
  // Opening it alone would wait for a writer for ever.
  int fd = files_.open(fifo_.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  std::thread waker([this] { wake(); });
  char byte;
  EXPECT_EQ(files_.read(fd, &byte, 1), -1);
  EXPECT_EQ(errno, ECANCELED);
  waker.join();
  files_.close(fd);
}

TEST_F(InterruptibleFileSystemTest, AFifoWhoseWriterComesLaterIsReadWhole) {
  int fd = files_.open(fifo_.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  // The reader is meant to be waiting before the writer comes: a read that
  // took "no writer yet" for the end would give nothing.
  std::thread writer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int out = ::open(fifo_.c_str(), O_WRONLY);
    EXPECT_EQ(::write(out, "1 peo", 5), 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(::write(out, "ple\n", 4), 4);
    ::close(out);
  });
  ssize_t last = 0;
  EXPECT_EQ(readAll(fd, &last), "1 people\n");
  EXPECT_EQ(last, 0);
  writer.join();
  files_.close(fd);
}

TEST_F(InterruptibleFileSystemTest, OnceWokenOpenAndReadFail) {
  const std::string regular = folder_.file("data.txt");
  writeWholeFile(regular, "0 people\n");
  int fd = files_.open(regular.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  char buffer[4];
  EXPECT_EQ(files_.read(fd, buffer, sizeof buffer), 4);
  wake();
  // Also a regular file, which never blocks: the read is abandoned.
  EXPECT_EQ(files_.read(fd, buffer, sizeof buffer), -1);
  EXPECT_EQ(errno, ECANCELED);
  files_.close(fd);
  EXPECT_EQ(files_.open(regular.c_str(), O_RDONLY, 0), -1);
  EXPECT_EQ(errno, ECANCELED);
}

// More than a pipe holds, so that a writer waits for its reader.
const std::string kMoreThanAPipe(1 << 20, 'z');

// Writes the whole text, or up to the first failure (as false).
bool writeAll(FileSystem& files, int fd, const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    ssize_t wrote = files.write(fd, text.data() + at, text.size() - at);
    if (wrote < 0) return false;
    at += static_cast<size_t>(wrote);
  }
  return true;
}

TEST_F(InterruptibleFileSystemTest, AFifoThatNobodyReadsGivesWayToTheInterrupt) {
  // Opening it alone would wait for a reader for ever.
  std::thread interrupter([this] { wake(); });
  EXPECT_EQ(files_.open(fifo_.c_str(), O_WRONLY, 0), -1);
  EXPECT_EQ(errno, ECANCELED);
  interrupter.join();
}

TEST_F(InterruptibleFileSystemTest, AFifoThatIsReadTakesTheWholeSaveAfterAnInterrupt) {
  std::string got;
  std::thread reader([this, &got] {
    int in = ::open(fifo_.c_str(), O_RDONLY);
    char buffer[4096];
    for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
    ::close(in);
  });
  int fd = files_.open(fifo_.c_str(), O_WRONLY, 0);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_TRUE(writeAll(files_, fd, "a"));
  // A save goes on after Ctrl-C as long as its reader reads.
  wake();
  EXPECT_TRUE(writeAll(files_, fd, kMoreThanAPipe)) << std::strerror(errno);
  files_.close(fd);
  reader.join();
  EXPECT_EQ(got, "a" + kMoreThanAPipe);
}

TEST_F(InterruptibleFileSystemTest, AReaderThatStopsReadingGivesWayToTheInterrupt) {
  // Opened for reading and never read.
  int in = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(in, 0);
  int fd = files_.open(fifo_.c_str(), O_WRONLY, 0);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  std::thread interrupter([this] { wake(); });
  EXPECT_FALSE(writeAll(files_, fd, kMoreThanAPipe));
  EXPECT_EQ(errno, ECANCELED);
  interrupter.join();
  files_.close(fd);
  ::close(in);
}

TEST_F(InterruptibleFileSystemTest, SavingToARegularFileGoesOnAfterTheInterrupt) {
  wake();
  const std::string path = folder_.file("saved.txt");
  int fd = files_.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_TRUE(writeAll(files_, fd, kMoreThanAPipe));
  files_.close(fd);
  EXPECT_EQ(readWholeFile(path), kMoreThanAPipe);
  EXPECT_EQ(files_.interrupt(), &interrupt_);
}

}  // namespace
