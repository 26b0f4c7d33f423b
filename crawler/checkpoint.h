#ifndef QUORVALE_CRAWLER_CHECKPOINT_H_
#define QUORVALE_CRAWLER_CHECKPOINT_H_

#include <cstdio>
#include <string>

#include "crawler/gather_observer.h"
#include "crawler/seconds_clock.h"
#include "storage/file_system.h"
#include "storage/journaled_file.h"

// Keeps a data file and its journal (see storage/journaled_file.h) up to date with
// a gather as it runs, so that a crash loses no visit that was applied.
//
// Each visit applied is appended to the journal at once: a write of its own
// size, whatever the size of the network. The file is replaced whole when a
// gather starts with a network that the file and its journal do not hold
// (a network read from them holds them: the crawl appends to that journal),
// when the gather returns, and when the journal has grown past its file;
// that last replace runs in a child process, so that the crawl and its
// transfers go on while it writes. Nothing is written in the middle of a
// visit, and nothing goes to standard output.
//
// A target that is not a regular file (a FIFO, a device, a link) gets no
// journal: it is written whole when a gather returns, in place as -write
// writes it.
//
// A save or an append that fails gives one line on errors and the crawl goes
// on; failed() then tells the run to end with status 1. A journal that could
// not be appended to is left as it was, and the file is replaced whole at
// once, so that the visit is not lost; after a replace that failed, the next
// one waits retrySeconds.
class Checkpoint : public GatherObserver {
 public:
  // retrySeconds must be positive.
  Checkpoint(std::string path, double retrySeconds, std::FILE* errors, FileSystem& fileSystem,
             SecondsClock clock = steadySeconds);

  // Called before each gather with the network it crawls, and what the
  // read of a checkpoint found when that read alone made the network.
  void startGather(const FriendNetwork& network, const CheckpointOrigin* origin = nullptr);

  void onVisitApplied(const FriendNetwork& network, const GatherProgress& progress) override;
  void onRequestFinished(const FriendNetwork& network, const GatherProgress& progress) override;
  void onGatherEnd(const FriendNetwork& network, const GatherProgress& progress) override;

  // True once any save has failed.
  bool failed() const { return failed_; }

 private:
  // Takes the outcome of a replace that has ended, if one has.
  void pollReplace();
  // Starts a replace in the background if one is due.
  void replaceIfDue(const FriendNetwork& network);
  void replaceNow(const FriendNetwork& network);
  void report(const Status& status);

  const std::string path_;
  const double retrySeconds_;
  std::FILE* errors_;
  FileSystem& fileSystem_;
  SecondsClock clock_;
  JournaledFile file_;
  bool journaled_ = false;  // the target is a regular file, or none yet
  // The people of the network that the file and its journal last held.
  size_t peopleHeld_ = FriendNetwork::kNoPosition;
  double retryAt_ = 0;
  bool failed_ = false;
  std::string record_;  // reused from visit to visit
};

#endif  // QUORVALE_CRAWLER_CHECKPOINT_H_
