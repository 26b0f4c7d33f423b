#include "util/interrupt.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

namespace {

// The interrupt that SIGINT requests: the one thing a signal handler can
// reach. Set once by installInterruptHandler.
std::atomic<Interrupt*> handledInterrupt{nullptr};
static_assert(std::atomic<Interrupt*>::is_always_lock_free);

}  // namespace

Interrupt::Interrupt() {
  if (pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("quorvale: cannot make the interrupt pipe");
    std::abort();
  }
}

Interrupt::~Interrupt() {
  Interrupt* self = this;
  handledInterrupt.compare_exchange_strong(self, nullptr);
  close(wakePipe_[0]);
  close(wakePipe_[1]);
}

void Interrupt::request() {
  if (requested_.exchange(true)) return;
  int savedErrno = errno;
  char byte = 1;
  if (write(wakePipe_[1], &byte, 1) < 0) {
    // Full: it is readable already.
  }
  errno = savedErrno;
}

void Interrupt::removeMarkedFiles() {
  for (RemovalSlot& slot : removalSlots_) {
    int marked = kMarked;
    if (slot.state.compare_exchange_strong(marked, kRemoving)) unlink(slot.path);
  }
}

void onSecondInterrupt(Interrupt& interrupt) {
  interrupt.removeMarkedFiles();
  // End the process as SIGINT normally does. The signal stays blocked until
  // the handler returns, then the default action runs.
  struct sigaction defaultAction = {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(SIGINT, &defaultAction, nullptr);
  raise(SIGINT);
}

namespace {

void onInterrupt(int) {
  Interrupt* interrupt = handledInterrupt.load();
  if (interrupt == nullptr) return;
  if (!interrupt->requested()) {
    interrupt->request();
    return;
  }
  onSecondInterrupt(*interrupt);
}

}  // namespace

void installInterruptHandler(Interrupt& interrupt) {
  handledInterrupt.store(&interrupt);
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

RemovedOnSecondInterrupt::RemovedOnSecondInterrupt(Interrupt& interrupt, const std::string& path)
    : interrupt_(interrupt) {
  if (path.size() > kMaxPath || path.find('\0') != std::string::npos) return;
  for (int at = 0; at < Interrupt::kRemovalSlots; ++at) {
    Interrupt::RemovalSlot& slot = interrupt_.removalSlots_[at];
    int free = Interrupt::kFree;
    if (!slot.state.compare_exchange_strong(free, Interrupt::kFilling)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.state.store(Interrupt::kMarked);
    slot_ = at;
    return;
  }
}

RemovedOnSecondInterrupt::~RemovedOnSecondInterrupt() {
  if (slot_ < 0) return;
  // Fails only when the handler has taken the slot; it stays taken.
  int marked = Interrupt::kMarked;
  interrupt_.removalSlots_[slot_].state.compare_exchange_strong(marked, Interrupt::kFree);
}
