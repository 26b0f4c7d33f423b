#include "web/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Runs in a child process: the first SIGINT only sets the flag (the child
// says so on standard error and goes on); the second ends the process.
void interruptTwice() {
  installInterruptHandler();
  raise(SIGINT);
  if (interruptRequested()) std::fprintf(stderr, "first interrupt noted\n");
  raise(SIGINT);
  std::exit(0);
}

TEST(InterruptTest, FirstSigintSetsFlagSecondEndsProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(interruptTwice(), testing::KilledBySignal(SIGINT), "first interrupt noted");
}

}  // namespace
