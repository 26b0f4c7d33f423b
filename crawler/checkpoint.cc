#include "crawler/checkpoint.h"

#include <algorithm>
#include <utility>

#include "storage/data_file.h"

namespace {

// A save may take this share of the interval before the interval grows.
constexpr double kMaxSaveShare = 0.05;

}  // namespace

Checkpoint::Checkpoint(std::string path, double intervalSeconds, std::FILE* errors, FileSystem& fileSystem,
                       SecondsClock clock)
    : path_(std::move(path)),
      baseInterval_(intervalSeconds),
      interval_(intervalSeconds),
      errors_(errors),
      fileSystem_(fileSystem),
      clock_(std::move(clock)),
      lastSave_(clock_()) {}

void Checkpoint::startGather() { lastSave_ = clock_(); }

void Checkpoint::onVisitApplied(const FriendNetwork& network, const GatherProgress&) {
  if (clock_() - lastSave_ >= interval_) save(network);
}

void Checkpoint::onGatherEnd(const FriendNetwork& network, const GatherProgress&) { save(network); }

void Checkpoint::save(const FriendNetwork& network) {
  const double started = clock_();
  Status status = writeDataFile(network, path_, fileSystem_);
  lastSave_ = clock_();
  interval_ = std::max(baseInterval_, (lastSave_ - started) / kMaxSaveShare);
  if (!status.ok()) {
    std::fprintf(errors_, "quorvale: checkpoint not saved, the crawl goes on: %s\n", status.message().c_str());
    std::fflush(errors_);
    failed_ = true;
  }
}
