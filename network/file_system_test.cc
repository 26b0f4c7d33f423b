#include "network/file_system.h"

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

namespace {

// An InterruptibleFileSystem over the real one, woken through a pipe of its
// own.
class InterruptibleFileSystemTest : public testing::Test {
 protected:
  InterruptibleFileSystemTest() {
    fifo_ = folder_.file("fifo");
    EXPECT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
  }
  ~InterruptibleFileSystemTest() override {
    close(wake_[0]);
    close(wake_[1]);
  }

  static std::array<int, 2> makePipe() {
    std::array<int, 2> ends = {-1, -1};
    EXPECT_EQ(pipe(ends.data()), 0);
    return ends;
  }

  void wake() { EXPECT_EQ(::write(wake_[1], "x", 1), 1); }

  // Reads to the end, or to the first failure (as -1).
  std::string readAll(int fd, ssize_t* last) {
    std::string text;
    char buffer[64];
    while ((*last = files_.read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(*last));
    return text;
  }

  TempDir folder_;
  std::string fifo_;
  const std::array<int, 2> wake_ = makePipe();
  PosixFileSystem posix_;
  InterruptibleFileSystem files_{posix_, wake_[0]};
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

TEST_F(InterruptibleFileSystemTest, OnceWokenOpenReadAndMapFail) {
  const std::string regular = folder_.file("data.txt");
  writeWholeFile(regular, "0 people\n");
  int fd = files_.open(regular.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  char buffer[4];
  EXPECT_EQ(files_.read(fd, buffer, sizeof buffer), 4);
  const char* mapped = files_.map(fd, 0, 9);
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(std::string(mapped, 9), "0 people\n");
  EXPECT_EQ(files_.unmap(mapped, 9), 0);
  wake();
  // Also a regular file, which never blocks: the read is abandoned.
  EXPECT_EQ(files_.read(fd, buffer, sizeof buffer), -1);
  EXPECT_EQ(errno, ECANCELED);
  errno = 0;
  EXPECT_EQ(files_.map(fd, 0, 9), nullptr);
  EXPECT_EQ(errno, ECANCELED);
  files_.close(fd);
  EXPECT_EQ(files_.open(regular.c_str(), O_RDONLY, 0), -1);
  EXPECT_EQ(errno, ECANCELED);
}

TEST_F(InterruptibleFileSystemTest, WritingIsPassedOnAsItIs) {
  // With O_NONBLOCK, opening a FIFO for writing without a reader would fail.
  std::thread reader([this] {
    int in = ::open(fifo_.c_str(), O_RDONLY);
    char byte = 0;
    EXPECT_EQ(::read(in, &byte, 1), 1);
    EXPECT_EQ(byte, 'z');
    ::close(in);
  });
  int fd = files_.open(fifo_.c_str(), O_WRONLY, 0);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_EQ(files_.write(fd, "z", 1), 1);
  files_.close(fd);
  reader.join();
}

}  // namespace
