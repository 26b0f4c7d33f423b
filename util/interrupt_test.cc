#include "util/interrupt.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

bool wakeFdReadable(int waitMs) {
  pollfd wait = {interruptWakeFd(), POLLIN, 0};
  return poll(&wait, 1, waitMs) == 1 && (wait.revents & POLLIN) != 0;
}

// Runs in a child process: the first SIGINT only sets the flag and wakes the
// descriptor (the child says so on standard error and goes on); the second
// ends the process.
void interruptTwice() {
  installInterruptHandler();
  if (wakeFdReadable(0)) std::exit(3);
  raise(SIGINT);
  if (interruptRequested() && wakeFdReadable(0)) std::fprintf(stderr, "first interrupt noted\n");
  raise(SIGINT);
  std::exit(0);
}

TEST(InterruptTest, FirstSigintSetsFlagAndWakesSecondEndsProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(interruptTwice(), testing::KilledBySignal(SIGINT), "first interrupt noted");
}

TEST(InterruptTest, WakeFdWakesAWaitingPollAndStaysReadableUntilCleared) {
  clearInterrupt();
  EXPECT_FALSE(wakeFdReadable(0));
  std::thread interrupter([] { requestInterrupt(); });
  // Far longer than the thread needs: only the wake ends the wait soon.
  EXPECT_TRUE(wakeFdReadable(30000));
  interrupter.join();
  requestInterrupt();  // a second request changes nothing
  EXPECT_TRUE(wakeFdReadable(0));
  EXPECT_TRUE(wakeFdReadable(0));
  clearInterrupt();
  EXPECT_FALSE(interruptRequested());
  EXPECT_FALSE(wakeFdReadable(0));
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void touch(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file != nullptr) std::fclose(file);
}

// Runs in a child process: of three files, the second Ctrl-C removes only the
// one still marked.
void interruptTwiceWithMarks(const std::string& folder) {
  installInterruptHandler();
  RemovedOnSecondInterrupt marked(folder + "/marked");
  { RemovedOnSecondInterrupt released(folder + "/released"); }
  raise(SIGINT);
  raise(SIGINT);
  std::exit(0);
}

TEST(InterruptTest, SecondSigintRemovesTheFilesStillMarked) {
  // The child must see this folder: it is forked here, not started afresh.
  GTEST_FLAG_SET(death_test_style, "fast");
  char pattern[] = "/tmp/quorvale-interrupt-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  for (const char* name : {"/marked", "/released", "/unmarked"}) touch(folder + name);
  EXPECT_EXIT(interruptTwiceWithMarks(folder), testing::KilledBySignal(SIGINT), "");
  EXPECT_FALSE(exists(folder + "/marked"));
  EXPECT_TRUE(exists(folder + "/released"));
  EXPECT_TRUE(exists(folder + "/unmarked"));
  std::system(("rm -rf '" + folder + "'").c_str());
}

TEST(InterruptTest, MarksGiveTheirSlotsBackAndRefuseWhatDoesNotFit) {
  // Far more marks than there are slots, one after another.
  for (int round = 0; round < 1000; ++round) {
    RemovedOnSecondInterrupt mark("/nowhere/" + std::to_string(round));
    ASSERT_TRUE(mark.marked()) << round;
  }
  EXPECT_TRUE(RemovedOnSecondInterrupt(std::string(RemovedOnSecondInterrupt::kMaxPath, 'a')).marked());
  EXPECT_FALSE(RemovedOnSecondInterrupt(std::string(RemovedOnSecondInterrupt::kMaxPath + 1, 'a')).marked());
}

}  // namespace
