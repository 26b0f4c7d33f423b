#!/usr/bin/env bash
# A whole crawl of the simulated site at no latency, without and with a
# checkpoint (QUORVALE_CHECKPOINT), in pairs of runs taken in turn so that the
# load of the machine weighs on both alike: the median seconds of each with
# their quartiles, and the median of what the checkpoint adds in a pair. The
# data files must be the same bytes.
# Usage: scripts/bench_checkpoint.sh [BUILD_DIR] [MEMBERS] [PAIRS]
set -euo pipefail
build=${1:-build}
members=${2:-20000}
pairs=${3:-15}
work=$(mktemp -d)
site_pid=
trap 'if [ -n "$site_pid" ]; then kill "$site_pid" 2>/dev/null || true; wait "$site_pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT

"$build/quorvale-site" --port 0 --members "$members" >"$work/site.txt" &
site_pid=$!
for _ in $(seq 200); do [ "$(wc -l <"$work/site.txt")" -ge 2 ] && break; sleep 0.05; done
export QUORVALE_SITE=$(sed -n 1p "$work/site.txt")
export QUORVALE_EMAIL=demo@example.com QUORVALE_PASSWORD=demo
start=$(sed -n 2p "$work/site.txt" | sed 's/.*: //')

python3 - "$build/quorvale" "$start" "$work" "$pairs" <<'PY'
import os, statistics, subprocess, sys, time
binary, start, work, pairs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
checkpoint = os.path.join(work, "ckpt.txt")

def crawl(output, env_extra):
    for name in (checkpoint, checkpoint + ".journal"):
        if os.path.exists(name):
            os.remove(name)
    env = dict(os.environ, **env_extra)
    began = time.monotonic()
    subprocess.run([binary, "-start", start, "-gather", "-1", "-write", os.path.join(work, output)],
                   env=env, stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - began

crawl("plain.txt", {})  # warm-up
plain, journaled, added = [], [], []
for _ in range(pairs):
    p = crawl("plain.txt", {})
    c = crawl("checkpointed.txt", {"QUORVALE_CHECKPOINT": checkpoint})
    plain.append(p)
    journaled.append(c)
    added.append(c / p - 1)
for a, b in (("plain.txt", "checkpointed.txt"), ("plain.txt", "ckpt.txt")):
    if open(os.path.join(work, a), "rb").read() != open(os.path.join(work, b), "rb").read():
        sys.exit(f"{b} differs from {a}")
people = open(os.path.join(work, "plain.txt")).readline().strip()

def quartiles(values):
    q = statistics.quantiles(values, n=4)
    return f"{statistics.median(values):.3f} s ({q[0]:.3f} to {q[2]:.3f})"

print(f"-- {people}, {pairs} pairs: median seconds (quartiles)")
print(f"no checkpoint: {quartiles(plain)}")
print(f"checkpoint:    {quartiles(journaled)}")
q = statistics.quantiles(added, n=4)
print(f"checkpoint adds, median of the pairs: {statistics.median(added) * 100:.1f} % "
      f"(quartiles {q[0] * 100:.1f} to {q[2] * 100:.1f} %)")
PY
