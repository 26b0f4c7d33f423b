#ifndef QUORVALE_CRAWLER_CHECKPOINT_H_
#define QUORVALE_CRAWLER_CHECKPOINT_H_

#include <cstdio>
#include <string>

#include "crawler/gather_observer.h"
#include "crawler/seconds_clock.h"
#include "storage/file_system.h"

// Saves the whole network to a data file while a gather runs, so that a
// crash loses at most the visits of one interval: after a visit, once the
// interval has passed since the last save (or since the gather started), and
// once more when the gather returns. A save goes through the same atomic
// replace as -write, never in the middle of a visit, and prints nothing on
// standard output.
//
// A save that fails leaves the previous file as it was, gives one line on
// errors, and the crawl goes on; failed() then tells the run to end with
// status 1. A save that takes more than 5% of the interval stretches the
// interval to twenty times that save, so that saving never slows a crawl by
// much more than that.
class Checkpoint : public GatherObserver {
 public:
  // intervalSeconds must be positive.
  Checkpoint(std::string path, double intervalSeconds, std::FILE* errors, FileSystem& fileSystem,
             SecondsClock clock = steadySeconds);

  // Called before each gather: the interval runs from here.
  void startGather();

  void onVisitApplied(const FriendNetwork& network, const GatherProgress& progress) override;
  void onRequestFinished(const FriendNetwork&, const GatherProgress&) override {}
  void onGatherEnd(const FriendNetwork& network, const GatherProgress& progress) override;

  // True once any save has failed.
  bool failed() const { return failed_; }
  // The interval now, as stretched by slow saves.
  double intervalSeconds() const { return interval_; }

 private:
  void save(const FriendNetwork& network);

  const std::string path_;
  const double baseInterval_;
  double interval_;
  std::FILE* errors_;
  FileSystem& fileSystem_;
  SecondsClock clock_;
  double lastSave_;
  bool failed_ = false;
};

#endif  // QUORVALE_CRAWLER_CHECKPOINT_H_
