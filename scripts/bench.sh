#!/usr/bin/env bash
# The benchmarks behind `make bench`:
#  1. the friend network on 1,000,000 people and 50,000,000 friend entries
#     (read, write, export, a full walk of the crawl order), Google Benchmark;
#     then the program's peak memory and time reading, writing and exporting
#     generated networks of up to 10,000,000 people (and resuming a
#     checkpointed crawl of the crawl-shaped one) beside the program of
#     commit 4d661d3, scripts/bench_network.sh (BENCH_HUGE=1 adds a network
#     of 30,000,000 people and 1,500,000,000 friend entries);
#  2. the page readers on listings of 40 to 1,000,000 links and 64 MiB pages,
#     and the web archive's writer on pages of 2 and 64 KB;
#  3. the simulated site's page rate, wrk;
#  4. whole crawls of the default simulated site, hyperfine;
#  5. the concurrent crawl on pages of 50 and 20 ms and on long listings, the
#     requests beyond the one-at-a-time crawl's, Scrapy beside it, the memory
#     of 64 connections on pages of 40 MiB, and the crawl on one connection
#     against a bare libcurl loop and wrk (scripts/bench_crawl.sh);
#  6. a whole crawl at no latency without and with a checkpoint
#     (scripts/bench_checkpoint.sh);
#  7. crawls without and with the web archive, at 16 connections on pages of
#     20 ms and at one connection at no latency (scripts/bench_archive.sh).
set -euo pipefail
build=${1:-build}
scripts/install-deps.sh build test bench

echo "== friend network"
"$build/quorvale-bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

echo "== friend network files"
scripts/bench_network.sh "$build"

echo "== page readers"
"$build/quorvale-reader-bench"

echo "== web archive"
"$build/quorvale-archive-bench"

echo "== simulated site"
site/bench_site.sh "$build" 10

echo "== whole crawls"
work=$(mktemp -d)
"$build/quorvale-site" --port 0 >"$work/site.txt" &
site_pid=$!
trap 'kill "$site_pid" 2>/dev/null || true; wait "$site_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ "$(wc -l <"$work/site.txt")" -ge 2 ] && break; sleep 0.05; done
url=$(sed -n 1p "$work/site.txt")
start=$(sed -n 2p "$work/site.txt" | sed 's/.*: //')
export QUORVALE_SITE=$url QUORVALE_EMAIL=demo@example.com QUORVALE_PASSWORD=demo
hyperfine --warmup 1 --runs 10 \
  "$build/quorvale -start $start -gather -1 -write $work/crawl.txt" \
  "$build/quorvale -read $work/crawl.txt -neato $work/crawl.dot 3"

echo "== concurrent crawls"
scripts/bench_crawl.sh "$build"

echo "== checkpointed crawls"
scripts/bench_checkpoint.sh "$build"

echo "== archived crawls"
scripts/bench_archive.sh "$build"
