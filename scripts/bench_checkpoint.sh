#!/usr/bin/env bash
# A whole crawl of the simulated site at no latency, without and with a
# checkpoint (QUORVALE_CHECKPOINT), in pairs of runs taken in turn (see
# scripts/bench_paired.sh).
# Usage: scripts/bench_checkpoint.sh [BUILD_DIR] [MEMBERS] [PAIRS]
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/bench_paired.sh "${1:-build}" QUORVALE_CHECKPOINT 1 -1 "${3:-15}" --members "${2:-20000}"
