#include "util/interrupt.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Set from the signal handler, so it must be lock-free.
std::atomic<bool> interruptFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The self-pipe: one byte is written to its write end when an interrupt is
// asked for, so that the read end turns readable. Both ends are
// non-blocking, so the signal handler never waits on a full pipe.
int wakePipe[2] = {-1, -1};
std::once_flag wakePipeMade;

void makeWakePipe() {
  std::call_once(wakePipeMade, [] {
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      std::perror("quorvale: cannot make the interrupt pipe");
      std::abort();
    }
  });
}

// Async-signal-safe.
void wake() {
  int savedErrno = errno;
  char byte = 1;
  if (write(wakePipe[1], &byte, 1) < 0) {
    // Full: it is readable already.
  }
  errno = savedErrno;
}

void onInterrupt(int) {
  if (!interruptFlag.exchange(true)) {
    wake();
    return;
  }
  // The second Ctrl-C: end the process as SIGINT normally does. The signal
  // stays blocked until this handler returns, then the default action runs.
  struct sigaction defaultAction = {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(SIGINT, &defaultAction, nullptr);
  raise(SIGINT);
}

}  // namespace

void installInterruptHandler() {
  makeWakePipe();
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

bool interruptRequested() { return interruptFlag.load(); }

int interruptWakeFd() {
  makeWakePipe();
  return wakePipe[0];
}

void requestInterrupt() {
  makeWakePipe();
  if (!interruptFlag.exchange(true)) wake();
}

void clearInterrupt() {
  makeWakePipe();
  interruptFlag.store(false);
  char bytes[64];
  while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
  }
}
