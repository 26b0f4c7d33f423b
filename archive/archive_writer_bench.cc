// Benchmarks of the archive's writer on pages the size of the simulated
// site's (a profile of some 2 KB, a listing of 40 friends) and of padded
// ones of 64 KB, at zlib's fastest level and at its default: the whole
// write (records made, digested, compressed and written, files closed), and
// as "handOver" the share of it that the caller spent handing the exchanges
// over, the writer's thread doing the rest meanwhile.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "testing/temp_dir.h"

namespace {

constexpr int kExchanges = 2000;

// Page number n: HTML with names, ids and links that differ from page to
// page, padded to at least bytes.
std::string page(int n, size_t bytes) {
  std::string html = "<html><head><title>Friendster - Member " + std::to_string(n) + "</title></head><body>\n";
  for (int k = 0; html.size() < bytes; ++k) {
    html += "<a class=friend href=\"/user.jsp?id=" + std::to_string(4276000 + (n * 7919 + k * 104729) % 500000) +
            "\">Friend " + std::to_string(k) + "</a><br>\n";
  }
  return html + "</body></html>\n";
}

std::vector<ArchivedExchange> exchanges(size_t bodyBytes) {
  std::vector<ArchivedExchange> list;
  for (int n = 0; n < kExchanges; ++n) {
    ArchivedExchange e;
    e.targetUri = "http://127.0.0.1:8080/user.jsp?id=" + std::to_string(4276000 + n);
    e.ipAddress = "127.0.0.1";
    e.request = "GET /user.jsp?id=" + std::to_string(4276000 + n) +
                " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUser-Agent: quorvale/1.0.0\r\nAccept: */*\r\n"
                "Cookie: JSESSIONID=0123456789ABCDEF0123456789ABCDEF; friendster_email=demo@example.com; "
                "friendster_password=demo\r\n\r\n";
    e.responseBody = page(n, bodyBytes);
    e.responseHead = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                     std::to_string(e.responseBody.size()) + "\r\nKeep-Alive: timeout=60, max=1000000\r\n\r\n";
    list.push_back(std::move(e));
  }
  return list;
}

void BM_ArchiveWrite(benchmark::State& state) {
  const std::vector<ArchivedExchange> pages = exchanges(static_cast<size_t>(state.range(1)));
  size_t bytes = 0;
  for (const ArchivedExchange& e : pages) bytes += e.request.size() + e.responseHead.size() + e.responseBody.size();
  uint64_t written = 0;
  double handingOver = 0, total = 0;
  for (auto _ : state) {
    TempDir dir;
    ArchiveSettings settings;
    settings.prefix = dir.file("bench");
    settings.compressionLevel = static_cast<int>(state.range(0));
    settings.info = {"quorvale/bench", "quorvale/1.0.0", "ignore", {"quorvale"}};
    settings.loginCookies = {"friendster_email", "friendster_password"};
    std::vector<ArchivedExchange> copies = pages;
    const auto start = std::chrono::steady_clock::now();
    ArchiveWriter writer(systemFileSystem(), settings);
    if (!writer.start().ok()) state.SkipWithError("cannot start the archive");
    for (ArchivedExchange& e : copies) (void)writer.add(std::move(e));
    const auto handedOver = std::chrono::steady_clock::now();
    if (!writer.close().ok()) state.SkipWithError("cannot write the archive");
    const auto closed = std::chrono::steady_clock::now();
    handingOver += std::chrono::duration<double>(handedOver - start).count();
    total += std::chrono::duration<double>(closed - start).count();
    state.SetIterationTime(std::chrono::duration<double>(closed - start).count());
    for (const std::string& file : writer.closedFiles()) written += std::filesystem::file_size(file);
  }
  state.SetItemsProcessed(state.iterations() * kExchanges);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["stored/page"] = static_cast<double>(written) / static_cast<double>(state.iterations() * bytes);
  state.counters["handOver"] = handingOver / total;
}

BENCHMARK(BM_ArchiveWrite)
    ->ArgsProduct({{1, 6}, {2048, 65536}})
    ->ArgNames({"level", "bodyBytes"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
