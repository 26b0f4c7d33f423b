#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang) into its own folder and runs every test there. Any report, also one
# from a child process whose exit status a test does not look at, fails the
# run: every report is written to a log file, and a log file is a failure.
set -euo pipefail
build=${1:-build-asan}
jobs=${2:-$(nproc)}

CXX=${CXX:-clang++} cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVALE_SANITIZE=ON \
  -DQUORVALE_WERROR=ON -DQUORVALE_BENCHMARKS=OFF
cmake --build "$build" -j "$jobs"

logs=$(cd "$build" && pwd)/sanitizer-reports
rm -rf "$logs"
mkdir -p "$logs"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:log_path=$logs/report"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$logs/report"
status=0
ctest --test-dir "$build" -j "$jobs" --output-on-failure || status=$?
if [ -n "$(ls -A "$logs")" ]; then
  for report in "$logs"/*; do
    echo "== $report"
    cat "$report"
  done
  echo "sanitize.sh: the sanitizers reported errors (above)" >&2
  exit 1
fi
exit "$status"
