#ifndef QUORVALE_UTIL_INTERRUPT_H_
#define QUORVALE_UTIL_INTERRUPT_H_

#include <cstddef>
#include <string>

// Ctrl-C handling of the process. The first SIGINT sets a flag that makes the
// crawl under way give up, and makes interruptWakeFd() readable; the second
// removes the files marked by RemovedOnSecondInterrupt and ends the process
// at once, killed by SIGINT as if no handler were there.
void installInterruptHandler();

// True once an interrupt has been asked for.
bool interruptRequested();

// A descriptor that becomes readable once an interrupt has been asked for and
// stays readable until clearInterrupt. An event loop adds it to what it waits
// on (poll, curl_multi_poll) so that Ctrl-C wakes it at once. Callers only
// wait on it: they never read from it nor close it.
int interruptWakeFd();

// Asks for an interrupt as SIGINT would (the first time). For tests; safe
// from any thread.
void requestInterrupt();

// Forgets an earlier interrupt. For tests.
void clearInterrupt();

// Marks a file, while this lives, for the second Ctrl-C to remove before it
// ends the process: the temporary file of a save under way, which would
// otherwise stay behind. The path is copied into one of a few fixed slots
// that the signal handler reads; a path longer than kMaxPath, or one that
// finds every slot taken, is not marked. Safe from any thread.
class RemovedOnSecondInterrupt {
 public:
  static constexpr size_t kMaxPath = 4095;

  explicit RemovedOnSecondInterrupt(const std::string& path);
  ~RemovedOnSecondInterrupt();
  RemovedOnSecondInterrupt(const RemovedOnSecondInterrupt&) = delete;
  RemovedOnSecondInterrupt& operator=(const RemovedOnSecondInterrupt&) = delete;

  // Whether the path found a slot.
  bool marked() const { return slot_ >= 0; }

 private:
  int slot_ = -1;
};

#endif  // QUORVALE_UTIL_INTERRUPT_H_
