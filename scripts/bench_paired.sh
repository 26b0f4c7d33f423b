#!/usr/bin/env bash
# What one setting costs a crawl, side by side: the crawl without and with
# SETTING (QUORVALE_CHECKPOINT or QUORVALE_WARC, naming a file or prefix in a
# scratch folder), in pairs of runs taken in turn so that the load of the
# machine weighs on both alike, against a simulated site started with the
# SITE OPTIONs. Prints the median seconds of each with their quartiles, and
# the median of what the setting adds in a pair. The data files must be the
# same bytes, and a checkpoint the same bytes as they.
# Usage: scripts/bench_paired.sh BUILD_DIR SETTING CONNECTIONS PEOPLE PAIRS [SITE OPTION...]
#   PEOPLE: the -gather of each crawl (-1: all)
set -euo pipefail
build=$1 setting=$2 connections=$3 people=$4 pairs=$5
shift 5
work=$(mktemp -d)
site_pid=
trap 'if [ -n "$site_pid" ]; then kill "$site_pid" 2>/dev/null || true; wait "$site_pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT

"$build/quorvale-site" --port 0 "$@" >"$work/site.txt" &
site_pid=$!
for _ in $(seq 200); do [ "$(wc -l <"$work/site.txt")" -ge 2 ] && break; sleep 0.05; done
QUORVALE_SITE=$(sed -n 1p "$work/site.txt") QUORVALE_EMAIL=demo@example.com QUORVALE_PASSWORD=demo \
  QUORVALE_CONNECTIONS=$connections QUORVALE_PROGRESS=0 \
  python3 - "$build/quorvale" "$(sed -n 2p "$work/site.txt" | sed 's/.*: //')" "$people" "$work" "$pairs" \
  "$setting" "$connections connection(s), site options: $*" <<'PY'
import glob, os, statistics, subprocess, sys, time
binary, start, people, work, pairs, setting, title = sys.argv[1:8]
pairs = int(pairs)
checkpoint = setting == "QUORVALE_CHECKPOINT"
label = "checkpoint" if checkpoint else "archive"
value = os.path.join(work, "ckpt.txt" if checkpoint else "archive")

def crawl(output, env_extra):
    for name in glob.glob(value + "*"):
        os.remove(name)
    env = dict(os.environ, **env_extra)
    began = time.monotonic()
    subprocess.run([binary, "-start", start, "-gather", people, "-write", os.path.join(work, output)],
                   env=env, stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - began

crawl("plain.txt", {})  # warm-up
plain, costly, added = [], [], []
for _ in range(pairs):
    p = crawl("plain.txt", {})
    c = crawl("with.txt", {setting: value})
    plain.append(p)
    costly.append(c)
    added.append(c / p - 1)
same = ["with.txt", "ckpt.txt"] if checkpoint else ["with.txt"]
for name in same:
    if open(os.path.join(work, "plain.txt"), "rb").read() != open(os.path.join(work, name), "rb").read():
        sys.exit(f"{name} differs from plain.txt")
known = open(os.path.join(work, "plain.txt")).readline().strip()
extra = "" if checkpoint else \
    f"; archive {sum(os.path.getsize(n) for n in glob.glob(value + '-*.warc.gz')) / 2**20:.1f} MiB"

def quartiles(values):
    q = statistics.quantiles(values, n=4)
    return f"{statistics.median(values):.3f} s ({q[0]:.3f} to {q[2]:.3f})"

print(f"-- {title}; {known} known, {pairs} pairs{extra}: median seconds (quartiles)")
print(f"no {label}: {quartiles(plain)}")
print(f"{label}:    {quartiles(costly)}")
q = statistics.quantiles(added, n=4)
print(f"{label} adds, median of the pairs: {statistics.median(added) * 100:.1f} % "
      f"(quartiles {q[0] * 100:.1f} to {q[2] * 100:.1f} %)")
PY
