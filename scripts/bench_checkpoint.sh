#!/usr/bin/env bash
# A whole crawl of the simulated site at no latency, without and with a
# checkpoint (QUORVALE_CHECKPOINT), side by side in one hyperfine run: the
# median seconds of each, their spread (the quartiles), and what the
# checkpoint adds. The two data files must be the same bytes.
# Usage: scripts/bench_checkpoint.sh [BUILD_DIR] [MEMBERS] [RUNS]
set -euo pipefail
build=${1:-build}
members=${2:-20000}
runs=${3:-15}
work=$(mktemp -d)
site_pid=
trap 'if [ -n "$site_pid" ]; then kill "$site_pid" 2>/dev/null || true; wait "$site_pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT

"$build/quorvale-site" --port 0 --members "$members" >"$work/site.txt" &
site_pid=$!
for _ in $(seq 200); do [ "$(wc -l <"$work/site.txt")" -ge 2 ] && break; sleep 0.05; done
export QUORVALE_SITE=$(sed -n 1p "$work/site.txt")
export QUORVALE_EMAIL=demo@example.com QUORVALE_PASSWORD=demo
start=$(sed -n 2p "$work/site.txt" | sed 's/.*: //')

crawl="$build/quorvale -start $start -gather -1"
hyperfine --warmup 1 --runs "$runs" --export-json "$work/runs.json" \
  --prepare "rm -f $work/ckpt.txt $work/ckpt.txt.journal" \
  -n "no checkpoint" "$crawl -write $work/plain.txt >/dev/null" \
  -n "checkpoint" "QUORVALE_CHECKPOINT=$work/ckpt.txt $crawl -write $work/checkpointed.txt >/dev/null"
cmp "$work/plain.txt" "$work/checkpointed.txt"
cmp "$work/plain.txt" "$work/ckpt.txt"

echo "-- $members members, $(head -1 "$work/plain.txt"), $runs runs each: median seconds (quartiles)"
jq -r '
  def q(p): (.times | sort) as $t | ($t | length - 1) * p as $i
    | $t[($i | floor)] + ($t[($i | ceil)] - $t[($i | floor)]) * ($i - ($i | floor));
  .results | map({name: .command, m: q(0.5), lo: q(0.25), hi: q(0.75)})
  | (.[] | "\(.name): \(.m * 1000 | round / 1000) s (\(.lo * 1000 | round / 1000) to \(.hi * 1000 | round / 1000))"),
    "checkpoint adds: \(((.[1].m / .[0].m - 1) * 1000 | round) / 10) % of the median"' "$work/runs.json"
