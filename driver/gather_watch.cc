#include "driver/gather_watch.h"

#include <cstdint>

Status readWatchSettings(const EnvironmentLookup& lookup, WatchSettings* settings) {
  if (const char* path = lookup("QUORVALE_CHECKPOINT")) {
    if (*path == '\0') return Status::InvalidArgument("QUORVALE_CHECKPOINT: the file name is empty");
    settings->checkpointPath = path;
  }
  long seconds = settings->checkpointSeconds;
  Status status = readNumber(lookup, "QUORVALE_CHECKPOINT_SECONDS", 1, INT32_MAX, "seconds", &seconds);
  if (!status.ok()) return status;
  settings->checkpointSeconds = static_cast<int32_t>(seconds);
  if (const char* progress = lookup("QUORVALE_PROGRESS")) {
    std::string value = progress;
    if (value != "0" && value != "1")
      return Status::InvalidArgument("QUORVALE_PROGRESS: '" + value + "' is neither 0 nor 1");
    settings->progress = value == "1";
  }
  return Status::Ok();
}

GatherWatch::GatherWatch(const WatchSettings& settings, std::FILE* errors, int errorsFd, int outputFd,
                         FileSystem& fileSystem)
    : errors_(errors) {
  if (ProgressLine::wanted(settings.progress, errorsFd, outputFd)) {
    progressLine_ = std::make_unique<ProgressLine>(errors);
    errors_ = progressLine_->errors();
  }
  if (!settings.checkpointPath.empty()) {
    checkpoint_ =
        std::make_unique<Checkpoint>(settings.checkpointPath, settings.checkpointSeconds, errors_, fileSystem);
  }
}

void GatherWatch::startGather(const FriendNetwork& network, const CheckpointOrigin* origin) {
  if (checkpoint_) checkpoint_->startGather(network, origin);
  if (progressLine_) progressLine_->startGather();
}

void GatherWatch::onVisitApplied(const FriendNetwork& network, const GatherProgress& progress) {
  if (checkpoint_) {
    if (archive_ != nullptr) archive_->flush();
    checkpoint_->onVisitApplied(network, progress);
  }
  if (progressLine_) progressLine_->onVisitApplied(network, progress);
}

void GatherWatch::onRequestFinished(const FriendNetwork& network, const GatherProgress& progress) {
  if (progressLine_) progressLine_->onRequestFinished(network, progress);
}

void GatherWatch::onWaiting(const FriendNetwork& network, const GatherProgress& progress, std::string_view what,
                            double secondsLeft) {
  if (progressLine_) progressLine_->onWaiting(network, progress, what, secondsLeft);
}

void GatherWatch::onGatherEnd(const FriendNetwork& network, const GatherProgress& progress) {
  // The line goes first, so that a checkpoint's message stands on its own.
  if (progressLine_) progressLine_->onGatherEnd(network, progress);
  if (checkpoint_) checkpoint_->onGatherEnd(network, progress);
}
