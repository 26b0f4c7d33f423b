#include "web/interrupt.h"

#include <signal.h>

#include <atomic>

namespace {

// Set from the signal handler, so it must be lock-free.
std::atomic<bool> interruptFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onInterrupt(int) {
  if (!interruptFlag.exchange(true)) return;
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
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

bool interruptRequested() { return interruptFlag.load(); }

void requestInterrupt() { interruptFlag.store(true); }

void clearInterrupt() { interruptFlag.store(false); }
