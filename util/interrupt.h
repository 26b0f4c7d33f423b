#ifndef QUORVALE_UTIL_INTERRUPT_H_
#define QUORVALE_UTIL_INTERRUPT_H_

#include <atomic>
#include <cstddef>
#include <string>

// Ctrl-C of one run, made in main and handed to everything that must give
// way to it. The first request sets a flag that makes the work under way
// give up, and makes wakeFd() readable; with installInterruptHandler, that
// is what the first SIGINT does, and the second removes the files marked by
// RemovedOnSecondInterrupt and ends the process at once, killed by SIGINT as
// if no handler were there.
class Interrupt {
 public:
  Interrupt();
  ~Interrupt();
  Interrupt(const Interrupt&) = delete;
  Interrupt& operator=(const Interrupt&) = delete;

  // True once an interrupt has been asked for.
  bool requested() const { return requested_.load(); }

  // A descriptor that becomes readable once an interrupt has been asked for
  // and stays readable. An event loop adds it to what it waits on (poll,
  // curl_multi_poll) so that Ctrl-C wakes it at once. Callers only wait on
  // it: they never read from it nor close it.
  int wakeFd() const { return wakePipe_[0]; }

  // Asks for an interrupt, as the first SIGINT does; a later request changes
  // nothing. Async-signal-safe, and safe from any thread.
  void request();

 private:
  friend class RemovedOnSecondInterrupt;
  friend void onSecondInterrupt(Interrupt& interrupt);

  // A file that the second Ctrl-C removes. A slot goes from kFree to
  // kFilling (its owner copies the path in), to kMarked, and back to kFree
  // when its owner lets go. The handler takes a kMarked slot to kRemoving,
  // which no owner leaves, so that the path it reads is never rewritten
  // under it: the process ends right after.
  enum SlotState : int { kFree, kFilling, kMarked, kRemoving };
  static constexpr size_t kMaxPath = 4095;
  static constexpr int kRemovalSlots = 16;
  struct RemovalSlot {
    std::atomic<int> state{kFree};
    char path[kMaxPath + 1];
  };

  // Async-signal-safe.
  void removeMarkedFiles();

  std::atomic<bool> requested_{false};
  // The self-pipe: one byte is written to its write end at the request, so
  // that the read end turns readable. Both ends are non-blocking, so the
  // signal handler never waits on a full pipe.
  int wakePipe_[2] = {-1, -1};
  RemovalSlot removalSlots_[kRemovalSlots];
};

// Makes SIGINT request interrupt (the first) and end the process (the
// second). interrupt must outlive every SIGINT that may come: in practice it
// is made in main and lives as long as the process.
void installInterruptHandler(Interrupt& interrupt);

// Marks a file, while this lives, for the second Ctrl-C to remove before it
// ends the process: the temporary file of a save under way, which would
// otherwise stay behind. The path is copied into one of a few fixed slots
// that the signal handler reads; a path longer than kMaxPath, or one that
// finds every slot taken, is not marked. Safe from any thread; interrupt
// must outlive the mark.
class RemovedOnSecondInterrupt {
 public:
  static constexpr size_t kMaxPath = Interrupt::kMaxPath;

  RemovedOnSecondInterrupt(Interrupt& interrupt, const std::string& path);
  ~RemovedOnSecondInterrupt();
  RemovedOnSecondInterrupt(const RemovedOnSecondInterrupt&) = delete;
  RemovedOnSecondInterrupt& operator=(const RemovedOnSecondInterrupt&) = delete;

  // Whether the path found a slot.
  bool marked() const { return slot_ >= 0; }

 private:
  Interrupt& interrupt_;
  int slot_ = -1;
};

#endif  // QUORVALE_UTIL_INTERRUPT_H_
