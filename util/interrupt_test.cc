#include "util/interrupt.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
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

}  // namespace
