// Benchmarks of the friend network at the size of a large crawl: writing,
// reading and exporting a network of 1,000,000 people and 50,000,000 friend
// entries, the walk of nextPerson over a whole crawl, and the people a crawl
// discovers. Besides the speed,
// each reports the peak memory of the process per person and per friend
// entry, and how much of that peak the operation itself added.
//
// The files go to a fresh folder under $TMPDIR (or /tmp), removed at the end.

#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "network/friend_network.h"
#include "storage/data_file.h"
#include "storage/file_system.h"
#include "storage/neato_export.h"

namespace {

constexpr int32_t kPeople = 1'000'000;
constexpr int kOffsets = 25;  // each a friendship forward and one backward
constexpr int64_t kFriendEntries = int64_t{kPeople} * kOffsets * 2;
constexpr int32_t kFirstId = 1'000'000;
constexpr int32_t kLevels = 8;
constexpr int32_t kMaxhops = kLevels / 2 - 1;  // the export draws about a quarter of the friendships

std::string workFolder;

std::string dataPath() { return workFolder + "/crawl.txt"; }
std::string neatoPath() { return workFolder + "/crawl.dot"; }

int64_t fileSize(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

// A field of /proc/self/status in bytes, such as "VmRSS" or "VmHWM".
int64_t statusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size())) * 1024;
  }
  return 0;
}

// Measures the peak resident memory from construction to report().
class PeakMemory {
 public:
  PeakMemory() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // resets VmHWM to the present VmRSS
    before_ = statusBytes("VmRSS");
  }
  // Bytes of peak above the start.
  double added() const { return static_cast<double>(statusBytes("VmHWM") - before_); }
  void report(benchmark::State& state) const {
    const double peak = static_cast<double>(statusBytes("VmHWM"));
    state.counters["peak_B_per_person"] = peak / kPeople;
    state.counters["peak_B_per_entry"] = peak / static_cast<double>(kFriendEntries);
    state.counters["added_B_per_entry"] = (peak - static_cast<double>(before_)) / static_cast<double>(kFriendEntries);
  }

 private:
  int64_t before_;
};

// People in the order of a breadth-first crawl, kLevels levels of equal size,
// each with 50 friends: the people kOffsets random distances ahead and as
// far behind (around the ring of all people), so that every friendship is
// listed by both of its people.
std::unique_ptr<FriendNetwork> generateNetwork() {
  std::mt19937 random(20240101);
  std::uniform_int_distribution<int32_t> distance(1, kPeople / 2 - 1);
  std::vector<int32_t> offsets;
  while (offsets.size() < kOffsets) {
    int32_t offset = distance(random);
    if (std::find(offsets.begin(), offsets.end(), offset) == offsets.end()) offsets.push_back(offset);
  }
  auto network = std::make_unique<FriendNetwork>();
  network->start(kFirstId);
  std::vector<int32_t> friends;
  for (int32_t i = 0; i < kPeople; ++i) {
    const std::string name = "Person " + std::to_string(i);
    const std::string location = "Town " + std::to_string(i % 997);
    friends.clear();
    for (int32_t offset : offsets) {
      friends.push_back(kFirstId + (i + offset) % kPeople);
      friends.push_back(kFirstId + (i - offset + kPeople) % kPeople);
    }
    if (i == 0) {  // the start person: the same id and hops
      Person& start = *network->findPerson(kFirstId);
      network->setDetails(start, name, location);
      network->setFriends(start, friends);
    } else {
      network->addPerson(PersonFields{.id = kFirstId + i,
                                      .name = name,
                                      .location = location,
                                      .hops = static_cast<int32_t>(int64_t{i} * kLevels / kPeople),
                                      .friends = friends});
    }
  }
  return network;
}

void ensureDataFile() {
  if (fileSize(dataPath()) > 0) return;
  Status status = writeDataFile(*generateNetwork(), dataPath(), systemFileSystem());
  if (!status.ok()) std::fprintf(stderr, "%s\n", status.message().c_str());
}

void BM_WriteDataFile(benchmark::State& state) {
  auto network = generateNetwork();
  PeakMemory memory;
  for (auto _ : state) {
    Status status = writeDataFile(*network, dataPath(), systemFileSystem());
    if (!status.ok()) state.SkipWithError(status.message().c_str());
  }
  state.SetBytesProcessed(state.iterations() * fileSize(dataPath()));
  memory.report(state);
}

void BM_ReadDataFile(benchmark::State& state) {
  ensureDataFile();
  PeakMemory memory;
  for (auto _ : state) {
    auto network = std::make_unique<FriendNetwork>();
    Status status = readDataFile(*network, dataPath(), systemFileSystem());
    if (!status.ok()) state.SkipWithError(status.message().c_str());
    state.PauseTiming();
    network.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * fileSize(dataPath()));
  memory.report(state);
}

void BM_WriteNeato(benchmark::State& state) {
  auto network = generateNetwork();
  std::FILE* console = std::fopen("/dev/null", "w");
  PeakMemory memory;
  for (auto _ : state) {
    Status status = writeNeatoFile(*network, neatoPath(), kMaxhops, console, systemFileSystem());
    if (!status.ok()) state.SkipWithError(status.message().c_str());
  }
  std::fclose(console);
  state.SetBytesProcessed(state.iterations() * fileSize(neatoPath()));
  state.SetItemsProcessed(state.iterations() * kFriendEntries);
  memory.report(state);
}

// nextPerson through a whole crawl: each person handed out is processed
// before the next call.
void BM_NextPersonWalk(benchmark::State& state) {
  std::unique_ptr<FriendNetwork> network;
  for (auto _ : state) {
    state.PauseTiming();
    network = std::make_unique<FriendNetwork>();
    network->start(kFirstId);
    for (int32_t i = 1; i < kPeople; ++i) {
      network->addDiscovered(kFirstId + i, static_cast<int32_t>(int64_t{i} * kLevels / kPeople));
    }
    state.ResumeTiming();
    int32_t handedOut = 0;
    for (Person* person = network->nextPerson(); person != nullptr; person = network->nextPerson()) {
      network->markVisitedThisRun(*person);
      ++handedOut;
    }
    if (handedOut != kPeople) state.SkipWithError("the walk missed people");
  }
  state.SetItemsProcessed(state.iterations() * kPeople);
}

// The people a crawl discovers and has not visited yet: 2,000,000 of them
// added one at a time, as gather adds them, each looked up first. Reports
// the peak memory they added, a person.
void BM_DiscoverPeople(benchmark::State& state) {
  constexpr int32_t kDiscovered = 2'000'000;
  double added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto network = std::make_unique<FriendNetwork>();
    network->start(kFirstId);
    PeakMemory memory;
    state.ResumeTiming();
    for (int32_t i = 1; i <= kDiscovered; ++i) {
      // Scattered ids, as a listing gives them.
      const int32_t id = static_cast<int32_t>((static_cast<uint32_t>(i) * 2654435761u) >> 1);
      if (network->findPerson(id) == nullptr) network->addDiscovered(id, 1 + i / 1'000'000);
    }
    state.PauseTiming();
    added = memory.added();
    network.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kDiscovered);
  state.counters["added_B_per_person"] = added / kDiscovered;
}

BENCHMARK(BM_WriteDataFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ReadDataFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_WriteNeato)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_NextPersonWalk)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DiscoverPeople)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quorvale-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("quorvale-bench: cannot make a work folder");
    return 1;
  }
  workFolder = pattern;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(workFolder);
  return 0;
}
