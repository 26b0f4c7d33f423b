#!/usr/bin/env bash
# What the web archive (QUORVALE_WARC) costs a crawl, side by side, in pairs
# of runs taken in turn (see scripts/bench_paired.sh): at 16 connections
# against pages that take 20 ms, and at one connection against pages that
# take no time.
# Usage: scripts/bench_archive.sh [BUILD_DIR] [PAIRS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
pairs=${2:-11}
scripts/bench_paired.sh "$build" QUORVALE_WARC 16 1000 "$pairs" --members 20000 --delay-ms 20
scripts/bench_paired.sh "$build" QUORVALE_WARC 1 -1 "$pairs" --members 5000
