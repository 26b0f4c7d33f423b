#include "util/interrupt.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The files that the second Ctrl-C removes. A slot goes from kFree to
// kFilling (its owner copies the path in), to kMarked, and back to kFree when
// its owner lets go. The handler takes a kMarked slot to kRemoving, which no
// owner leaves, so that the path it reads is never rewritten under it: the
// process ends right after.
enum SlotState : int { kFree, kFilling, kMarked, kRemoving };
struct RemovalSlot {
  std::atomic<int> state{kFree};
  char path[RemovedOnSecondInterrupt::kMaxPath + 1];
};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int kRemovalSlots = 16;
RemovalSlot removalSlots[kRemovalSlots];

// Async-signal-safe.
void removeMarkedFiles() {
  for (RemovalSlot& slot : removalSlots) {
    int marked = kMarked;
    if (slot.state.compare_exchange_strong(marked, kRemoving)) unlink(slot.path);
  }
}

void onInterrupt(int) {
  if (!interruptFlag.exchange(true)) {
    wake();
    return;
  }
  removeMarkedFiles();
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

RemovedOnSecondInterrupt::RemovedOnSecondInterrupt(const std::string& path) {
  if (path.size() > kMaxPath || path.find('\0') != std::string::npos) return;
  for (int at = 0; at < kRemovalSlots; ++at) {
    RemovalSlot& slot = removalSlots[at];
    int free = kFree;
    if (!slot.state.compare_exchange_strong(free, kFilling)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.state.store(kMarked);
    slot_ = at;
    return;
  }
}

RemovedOnSecondInterrupt::~RemovedOnSecondInterrupt() {
  if (slot_ < 0) return;
  // Fails only when the handler has taken the slot; it stays taken.
  int marked = kMarked;
  removalSlots[slot_].state.compare_exchange_strong(marked, kFree);
}
