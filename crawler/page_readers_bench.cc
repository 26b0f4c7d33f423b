// Benchmarks of the page readers on listing pages of 40, 40,000 and
// 1,000,000 friend links, all on one line or one link a line, and on a
// profile page of the largest size a fetch takes.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "crawler/page_readers.h"

namespace {

std::string listingPage(int links, bool oneLine) {
  std::string page = "<html><body>\n";
  for (int id = 0; id < links; ++id) {
    page += "<a class=friend href=\"/user.jsp?id=" + std::to_string(1000000 + id) + "\">Friend</a>";
    if (!oneLine) page += '\n';
  }
  return page + "\n</body></html>\n";
}

void BM_ReadFriendsPage(benchmark::State& state) {
  const std::string page = listingPage(static_cast<int>(state.range(0)), state.range(1) == 1);
  std::vector<int32_t> friends;
  for (auto _ : state) {
    friends.clear();
    FriendsPage read = readFriendsPage(page, &friends);
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetLabel(state.range(1) == 1 ? "one line" : "a line each");
}
BENCHMARK(BM_ReadFriendsPage)
    ->ArgsProduct({{40, 40000, 1000000}, {1, 0}})
    ->ArgNames({"links", "oneLine"})
    ->Unit(benchmark::kMillisecond);

// 64 MiB, the largest page a fetch takes, with the markers far apart.
void BM_ReadProfilePage64MiB(benchmark::State& state) {
  std::string page = "<title>Friendster - Name\n</title>\n";
  page.append((size_t{64} << 20) - 128, 'x');
  page += "\nLocation:\n\n  Town  \n";
  for (auto _ : state) benchmark::DoNotOptimize(readProfilePage(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ReadProfilePage64MiB)->Unit(benchmark::kMillisecond);

// 64 MiB of friend links on one line.
void BM_ReadFriendsPage64MiB(benchmark::State& state) {
  std::string page;
  while (page.size() < (size_t{64} << 20) - 64) {
    page += "<a class=friend href=\"/user.jsp?id=" + std::to_string(1000000 + page.size() % 1000) + "\">x</a>";
  }
  std::vector<int32_t> friends;
  for (auto _ : state) {
    friends.clear();
    benchmark::DoNotOptimize(readFriendsPage(page, &friends));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ReadFriendsPage64MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
