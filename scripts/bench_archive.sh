#!/usr/bin/env bash
# What the web archive (QUORVALE_WARC) costs a crawl, side by side: the
# crawl without and with it, in pairs of runs taken in turn so that the load
# of the machine weighs on both alike, at 16 connections against pages that
# take 20 ms, and at one connection against pages that take no time. For
# each, the median seconds with their quartiles, and the median of what the
# archive adds in a pair. The data files must be the same bytes.
# Usage: scripts/bench_archive.sh [BUILD_DIR] [PAIRS]
set -euo pipefail
build=${1:-build}
pairs=${2:-11}
work=$(mktemp -d)
site_pid=
stop_site() {
  if [ -n "$site_pid" ]; then kill "$site_pid" 2>/dev/null || true; wait "$site_pid" 2>/dev/null || true; fi
  site_pid=
}
trap 'stop_site; rm -rf "$work"' EXIT

# Runs the pairs against a site started with the options after $3; $1 is
# the connection count, $2 the people of each crawl (-1: all).
pairs() {
  local connections=$1 people=$2
  shift 2
  "$build/quorvale-site" --port 0 "$@" >"$work/site.txt" &
  site_pid=$!
  for _ in $(seq 200); do [ "$(wc -l <"$work/site.txt")" -ge 2 ] && break; sleep 0.05; done
  QUORVALE_SITE=$(sed -n 1p "$work/site.txt") QUORVALE_EMAIL=demo@example.com QUORVALE_PASSWORD=demo \
    QUORVALE_CONNECTIONS=$connections QUORVALE_PROGRESS=0 \
    python3 - "$build/quorvale" "$(sed -n 2p "$work/site.txt" | sed 's/.*: //')" "$people" "$work" "$pairs" \
    "$connections connection(s), site options: $*" <<'PY'
import glob, os, statistics, subprocess, sys, time
binary, start, people, work, pairs, title = sys.argv[1:7]
pairs = int(pairs)
prefix = os.path.join(work, "archive")

def crawl(output, env_extra):
    for name in glob.glob(prefix + "-*"):
        os.remove(name)
    env = dict(os.environ, **env_extra)
    began = time.monotonic()
    subprocess.run([binary, "-start", start, "-gather", people, "-write", os.path.join(work, output)],
                   env=env, stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - began

crawl("plain.txt", {})  # warm-up
plain, archived, added = [], [], []
for _ in range(pairs):
    p = crawl("plain.txt", {})
    a = crawl("archived.txt", {"QUORVALE_WARC": prefix})
    plain.append(p)
    archived.append(a)
    added.append(a / p - 1)
if open(os.path.join(work, "plain.txt"), "rb").read() != open(os.path.join(work, "archived.txt"), "rb").read():
    sys.exit("the archived crawl's data file differs from the plain one's")
size = sum(os.path.getsize(name) for name in glob.glob(prefix + "-*.warc.gz"))
visited = open(os.path.join(work, "plain.txt")).readline().strip()

def quartiles(values):
    q = statistics.quantiles(values, n=4)
    return f"{statistics.median(values):.3f} s ({q[0]:.3f} to {q[2]:.3f})"

print(f"-- {title}; {visited} known, {pairs} pairs; archive {size / 2**20:.1f} MiB: median seconds (quartiles)")
print(f"no archive: {quartiles(plain)}")
print(f"archive:    {quartiles(archived)}")
q = statistics.quantiles(added, n=4)
print(f"archive adds, median of the pairs: {statistics.median(added) * 100:.1f} % "
      f"(quartiles {q[0] * 100:.1f} to {q[2] * 100:.1f} %)")
PY
  stop_site
}

pairs 16 1000 --members 20000 --delay-ms 20
pairs 1 -1 --members 5000
