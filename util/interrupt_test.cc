#include "util/interrupt.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "testing/temp_dir.h"

namespace {

bool wakeFdReadable(const Interrupt& interrupt, int waitMs) {
  pollfd wait = {interrupt.wakeFd(), POLLIN, 0};
  return poll(&wait, 1, waitMs) == 1 && (wait.revents & POLLIN) != 0;
}

// Runs in a child process: the first SIGINT only sets the flag and wakes the
// descriptor (the child says so on standard error and goes on); the second
// ends the process.
void interruptTwice() {
  Interrupt interrupt;
  installInterruptHandler(interrupt);
  if (wakeFdReadable(interrupt, 0)) std::exit(3);
  raise(SIGINT);
  if (interrupt.requested() && wakeFdReadable(interrupt, 0)) std::fprintf(stderr, "first interrupt noted\n");
  raise(SIGINT);
  std::exit(0);
}

TEST(InterruptTest, FirstSigintSetsFlagAndWakesSecondEndsProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(interruptTwice(), testing::KilledBySignal(SIGINT), "first interrupt noted");
}

TEST(InterruptTest, WakeFdWakesAWaitingPollAndStaysReadable) {
  Interrupt interrupt;
  EXPECT_FALSE(interrupt.requested());
  EXPECT_FALSE(wakeFdReadable(interrupt, 0));
  std::thread interrupter([&interrupt] { interrupt.request(); });
  // Far longer than the thread needs: only the wake ends the wait soon.
  EXPECT_TRUE(wakeFdReadable(interrupt, 30000));
  interrupter.join();
  interrupt.request();  // a second request changes nothing
  EXPECT_TRUE(interrupt.requested());
  EXPECT_TRUE(wakeFdReadable(interrupt, 0));
  EXPECT_TRUE(wakeFdReadable(interrupt, 0));
}

TEST(InterruptTest, EachRunHasItsOwn) {
  Interrupt first, second;
  first.request();
  EXPECT_TRUE(first.requested());
  EXPECT_FALSE(second.requested());
  EXPECT_FALSE(wakeFdReadable(second, 0));
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Runs in a child process: of three files, the second Ctrl-C removes only the
// one still marked.
void interruptTwiceWithMarks(const std::string& folder) {
  Interrupt interrupt;
  installInterruptHandler(interrupt);
  RemovedOnSecondInterrupt marked(interrupt, folder + "/marked");
  { RemovedOnSecondInterrupt released(interrupt, folder + "/released"); }
  raise(SIGINT);
  raise(SIGINT);
  std::exit(0);
}

TEST(InterruptTest, SecondSigintRemovesTheFilesStillMarked) {
  // The child must see this folder: it is forked here, not started afresh.
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string& folder = dir.path();
  for (const char* name : {"/marked", "/released", "/unmarked"}) writeWholeFile(folder + name, "");
  EXPECT_EXIT(interruptTwiceWithMarks(folder), testing::KilledBySignal(SIGINT), "");
  EXPECT_FALSE(exists(folder + "/marked"));
  EXPECT_TRUE(exists(folder + "/released"));
  EXPECT_TRUE(exists(folder + "/unmarked"));
}

TEST(InterruptTest, MarksGiveTheirSlotsBackAndRefuseWhatDoesNotFit) {
  Interrupt interrupt;
  // Far more marks than there are slots, one after another.
  for (int round = 0; round < 1000; ++round) {
    RemovedOnSecondInterrupt mark(interrupt, "/nowhere/" + std::to_string(round));
    ASSERT_TRUE(mark.marked()) << round;
  }
  EXPECT_TRUE(RemovedOnSecondInterrupt(interrupt, std::string(RemovedOnSecondInterrupt::kMaxPath, 'a')).marked());
  EXPECT_FALSE(RemovedOnSecondInterrupt(interrupt, std::string(RemovedOnSecondInterrupt::kMaxPath + 1, 'a')).marked());
}

}  // namespace
