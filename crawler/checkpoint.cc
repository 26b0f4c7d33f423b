#include "crawler/checkpoint.h"

#include <sys/stat.h>

#include <utility>

#include "storage/data_file.h"

Checkpoint::Checkpoint(std::string path, double retrySeconds, std::FILE* errors, FileSystem& fileSystem,
                       SecondsClock clock)
    : path_(std::move(path)),
      retrySeconds_(retrySeconds),
      errors_(errors),
      fileSystem_(fileSystem),
      clock_(std::move(clock)),
      file_(fileSystem, path_) {}

void Checkpoint::startGather(const FriendNetwork& network, const CheckpointOrigin* origin) {
  struct stat info;
  journaled_ = fileSystem_.lstat(path_.c_str(), &info) != 0 || S_ISREG(info.st_mode);
  if (!journaled_) return;
  // Only a gather changes a network without changing its number of people:
  // -start and -read add some. So the same number means nothing else
  // changed it since the journal last held it; and the file and journal on
  // disk are still those it was written to unless something replaced them
  // (a -write of the file, which removes its journal).
  const size_t people = network.people().size();
  if (file_.tied() && people == peopleHeld_ && file_.unchangedOnDisk()) return;
  if (origin != nullptr && origin->people == people && file_.adopt(*origin)) {
    peopleHeld_ = people;
    return;
  }
  replaceNow(network);
}

void Checkpoint::onVisitApplied(const FriendNetwork& network, const GatherProgress& progress) {
  if (!journaled_) return;
  pollReplace();
  if (file_.tied() || file_.replacing()) {
    record_.clear();
    appendVisit(network, *progress.visited, positionOf(network, *progress.visited), &record_);
    if (Status status = file_.append(record_); !status.ok()) {
      report(status);
      retryAt_ = 0;  // the visit is only in memory: replace at once
    }
  }
  if (file_.tied()) peopleHeld_ = network.people().size();
  replaceIfDue(network);
}

void Checkpoint::onRequestFinished(const FriendNetwork&, const GatherProgress&) {
  if (file_.replacing()) pollReplace();
}

void Checkpoint::onGatherEnd(const FriendNetwork& network, const GatherProgress&) {
  if (!journaled_) {
    if (Status status = writeDataFile(network, path_, fileSystem_); !status.ok()) report(status);
    return;
  }
  replaceNow(network);
}

void Checkpoint::pollReplace() {
  Status outcome = Status::Ok();
  if (!file_.replacing() || !file_.replaceEnded(&outcome)) return;
  if (!outcome.ok()) {
    report(outcome);
    retryAt_ = clock_() + retrySeconds_;
  }
}

void Checkpoint::replaceIfDue(const FriendNetwork& network) {
  if (file_.replacing() || clock_() < retryAt_) return;
  if (file_.tied() && file_.journalSize() <= file_.fileSize()) return;
  if (Status status = file_.startReplace(network); !status.ok()) {
    report(status);
    retryAt_ = clock_() + retrySeconds_;
  }
}

void Checkpoint::replaceNow(const FriendNetwork& network) {
  Status status = file_.replace(network);
  if (status.ok()) {
    peopleHeld_ = network.people().size();
  } else {
    report(status);
    retryAt_ = clock_() + retrySeconds_;
  }
}

void Checkpoint::report(const Status& status) {
  std::fprintf(errors_, "quorvale: checkpoint not saved, the crawl goes on: %s\n", status.message().c_str());
  std::fflush(errors_);
  failed_ = true;
}
