#ifndef QUORVALE_DRIVER_GATHER_WATCH_H_
#define QUORVALE_DRIVER_GATHER_WATCH_H_

#include <cstdio>
#include <memory>
#include <string>

#include "crawler/checkpoint.h"
#include "crawler/gather_observer.h"
#include "crawler/progress_line.h"
#include "driver/crawl_archive.h"
#include "driver/environment.h"
#include "util/status.h"

// What the environment asks of a long crawl:
//   QUORVALE_CHECKPOINT          the file that checkpoints are saved to (none by default)
//   QUORVALE_CHECKPOINT_SECONDS  seconds before a checkpoint that failed is tried again, at least 1 (default 60)
//   QUORVALE_PROGRESS            0 turns the live progress line off, 1 leaves it on
struct WatchSettings {
  std::string checkpointPath;  // empty: no checkpoints
  int32_t checkpointSeconds = 60;
  bool progress = true;
};

// Reads the settings above. Returns an error, naming the variable, at the
// first bad value.
Status readWatchSettings(const EnvironmentLookup& lookup, WatchSettings* settings);

// The observers of every -gather of a run, made as the settings ask: the
// checkpoints, and the progress line when the run's errors go to a terminal
// and its output goes to neither a terminal nor a pipe.
class GatherWatch : public GatherObserver {
 public:
  // errors is the run's diagnostics stream (stderr), errorsFd and outputFd
  // the descriptors of standard error and standard output; checkpoints are
  // saved through fileSystem, which outlives this.
  GatherWatch(const WatchSettings& settings, std::FILE* errors, int errorsFd, int outputFd, FileSystem& fileSystem);

  // Called before each gather with the network it crawls, and what the read
  // of a checkpoint found when that read alone made the network.
  void startGather(const FriendNetwork& network, const CheckpointOrigin* origin);

  // From now on, each visit is checkpointed only once archive, if given,
  // has written its pages: a checkpoint's journal never records a visit
  // whose pages the archive lacks. archive must outlive its use here.
  void setArchive(CrawlArchive* archive) { archive_ = archive; }

  void onVisitApplied(const FriendNetwork& network, const GatherProgress& progress) override;
  void onRequestFinished(const FriendNetwork& network, const GatherProgress& progress) override;
  void onGatherEnd(const FriendNetwork& network, const GatherProgress& progress) override;
  void onWaiting(const FriendNetwork& network, const GatherProgress& progress, std::string_view what,
                 double secondsLeft) override;

  // Where the run's diagnostics go: through the progress line when there is
  // one, so that they never land behind it.
  std::FILE* errors() const { return errors_; }
  // True once a checkpoint could not be saved.
  bool failed() const { return checkpoint_ != nullptr && checkpoint_->failed(); }

 private:
  std::unique_ptr<Checkpoint> checkpoint_;
  std::unique_ptr<ProgressLine> progressLine_;
  CrawlArchive* archive_ = nullptr;
  std::FILE* errors_;
};

#endif  // QUORVALE_DRIVER_GATHER_WATCH_H_
