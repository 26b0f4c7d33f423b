#!/usr/bin/env bash
# The concurrent crawl against the simulated site:
#  1. VISITS visits at 1, 4, 16 and 64 connections: of the default site with
#     pages of 50 ms, of the default site with pages of 20 ms, and of a
#     generated network with long listings (a start member of 325 friends,
#     listings up to twelve pages) with pages of 50 ms. For each: pages a
#     second, the share of the ideal connections / latency, CPU time a page,
#     and the requests the site saw beyond the one-at-a-time crawl's (the
#     listing pages asked for ahead and never needed), as a share of its
#     pages. The outputs must be the same bytes at every count. Then the same
#     with QUORVALE_DELAY_MS=1, which must ask for nothing ahead, and Scrapy
#     with 16 and 64 concurrent requests reading as many pages of the same
#     site, if it is installed.
#  2. the peak memory of 64 connections reading pages of 40 MiB;
#  3. no latency, one connection: the whole crawl beside a bare libcurl loop
#     (quorvale-bench-bare-loop) and wrk asking for the same pages over one
#     kept-alive connection, in ONE_CONNECTION_ROUNDS (default 7) rounds
#     taken in turn; the crawl's rate as a share of each, median and spread.
# A crawl of under 5 seconds is made three times, and the median shown.
# Usage: scripts/bench_crawl.sh [BUILD_DIR] [VISITS]
set -euo pipefail
build=${1:-build}
visits=${2:-1000}
work=$(mktemp -d)
site_pid=
stop_site() {
  if [ -n "$site_pid" ]; then kill "$site_pid" 2>/dev/null || true; wait "$site_pid" 2>/dev/null || true; fi
  site_pid=
}
trap 'stop_site; rm -rf "$work"' EXIT

# Starts the site with these options, writing down every request it gets
# (but with no latency, where writing them down would slow it); sets url and
# start.
start_site() {
  stop_site
  local log=(--request-log "$work/requests.log")
  [ $# -eq 0 ] && log=() && : >"$work/requests.log"
  "$build/quorvale-site" --port 0 "${log[@]}" "$@" >"$work/site.txt" &
  site_pid=$!
  for _ in $(seq 100); do [ "$(wc -l <"$work/site.txt")" -ge 2 ] && break; sleep 0.05; done
  url=$(sed -n 1p "$work/site.txt")
  start=$(sed -n 2p "$work/site.txt" | sed 's/.*: //')
}
export QUORVALE_EMAIL=demo@example.com QUORVALE_PASSWORD=demo

# Crawls with $1 connections and $2 visits from $start, with the settings
# of $extra; prints pages, seconds, CPU seconds and the requests the site saw.
extra=
crawl() {
  local before after began ended
  before=$(wc -l <"$work/requests.log")
  # The wall time to the microsecond (time's own gives hundredths, too
  # coarse for a crawl of under a second); it includes starting env and time.
  began=$EPOCHREALTIME
  env $extra QUORVALE_SITE="$url" QUORVALE_CONNECTIONS="$1" /usr/bin/time -f "%U %S" -o "$work/time.txt" \
    "$build/quorvale" -start "$start" -gather "$2" -write "$work/crawl.txt" -neato "$work/crawl.dot" 3 \
    >"$work/out.txt" 2>"$work/err.txt"
  ended=$EPOCHREALTIME
  after=$(wc -l <"$work/requests.log")
  sed -i "s|$work/||" "$work/out.txt"
  read -r user system <"$work/time.txt"
  seconds=$(echo "$ended - $began" | bc -l)
  pages=$(grep -c '^  Opening: ' "$work/out.txt")
  echo "$pages $seconds $(echo "$user + $system" | bc -l) $((after - before))"
}

# Crawls as crawl does; a crawl of under 5 seconds is made three times, and
# the run of the median time is the one printed.
short_runs_median() {
  local first rest
  first=$(crawl "$@")
  if awk -v s="$(echo "$first" | cut -d' ' -f2)" 'BEGIN { exit !(s >= 5) }'; then
    echo "$first"
    return
  fi
  rest=$(crawl "$@"; crawl "$@")
  printf '%s\n%s\n' "$first" "$rest" | sort -k2,2g | sed -n 2p
}

# The table of crawls at the connection counts $2..., pages of $1 ms, of
# the site started last; the outputs are compared with the first count's.
crawls() {
  local latency_ms=$1 reference= n
  shift
  printf '%-12s %8s %9s %8s %9s %12s %8s\n' connections pages seconds pages/s "of ideal" "CPU a page" beyond
  for n in "$@"; do
    read -r pages seconds cpu requests < <(short_runs_median "$n" "$visits")
    for f in out.txt err.txt crawl.txt crawl.dot; do cp "$work/$f" "$work/$n.$f"; done
    if [ -z "$reference" ]; then
      reference=$n
    else
      for f in out.txt err.txt crawl.txt crawl.dot; do
        cmp -s "$work/$reference.$f" "$work/$n.$f" || { echo "bench_crawl.sh: $f differs at $n connections" >&2; exit 1; }
      done
    fi
    echo "$n $pages $seconds $cpu $requests" | awk -v ms="$latency_ms" '{
      rate = $2 / $3; ideal = $1 * 1000 / ms;
      printf "%-12d %8d %9.3f %8.0f %9.3f %9.0f us %7.1f%%\n", $1, $2, $3, rate, rate / ideal, $4 / $2 * 1e6,
        ($5 - $2) / $2 * 100 }'
  done
  echo "(standard output, standard error, data file and DOT file the same bytes at every count)"
}

# Scrapy reading as many pages as the last crawl, with $1 concurrent requests.
spider() {
  if /usr/bin/python3 -c 'import scrapy' 2>/dev/null; then
    read -r spider_pages spider_seconds < <(/usr/bin/python3 scripts/bench_spider.py "$url" "$start" "$pages" "$1" 2>/dev/null)
    echo "$spider_pages $spider_seconds $1" | awk '{
      printf "Scrapy, %d concurrent requests: %d pages in %.2f s, %.0f pages/s\n", $3, $1, $2, $1 / $2 }'
  else
    echo "(Scrapy is not installed: apt-get install python3-scrapy to compare)"
  fi
}

echo "== $visits visits of the default site, pages of 50 ms"
start_site --delay-ms 50
crawls 50 1 4 16 64
for n in 16 64; do
  read -r pages seconds cpu requests < <(crawl "$n" "$visits")
  echo "$pages $seconds $n" | awk '{ printf "quorvale, %d connections: %d pages in %.2f s, %.0f pages/s\n", $3, $1, $2, $1 / $2 }'
  spider "$n"
done
extra="QUORVALE_DELAY_MS=1"
read -r pages seconds cpu requests < <(crawl 16 "$visits")
extra=
echo "with QUORVALE_DELAY_MS=1 at 16 connections: $((requests - pages)) requests beyond the one-at-a-time crawl's"

echo "== $visits visits of the default site, pages of 20 ms"
start_site --delay-ms 20
crawls 20 4 16 64

echo "== $visits visits of a network with long listings, pages of 50 ms"
# Member 1 has 325 friends; one member in ten has 40 to 480, the others up
# to a dozen.
awk -v seed=3 'BEGIN {
  srand(seed); n = 3000
  for (k = 0; k < 321; k++) add(1, 2 + int(rand() * (n - 1)))
  for (i = 2; i <= n; i++) {
    d = rand() < 0.1 ? 40 + int(rand() * 440) : 1 + int(rand() * 12)
    for (k = 0; k < d; k++) add(i, 1 + int(rand() * n))
  }
}
function add(a, b, key) {
  if (a == b) return
  key = a < b ? a " " b : b " " a
  if (key in seen) return
  seen[key] = 1
  print key
}' >"$work/long.edges"
start_site --delay-ms 50 --edges "$work/long.edges" --seed 3
start=1
crawls 50 4 16 64

echo "== memory: 64 connections, pages of 40 MiB"
start_site --pad-bytes 41943040
QUORVALE_SITE="$url" QUORVALE_CONNECTIONS=64 /usr/bin/time -f "%e %M" -o "$work/time.txt" \
  "$build/quorvale" -start "$start" -gather 40 -write "$work/crawl.txt" >"$work/out.txt" 2>"$work/err.txt"
read -r seconds peak_kib <"$work/time.txt"
pages=$(grep -c '^  Opening: ' "$work/out.txt")
echo "$pages $seconds $peak_kib" | awk '{
  printf "%d pages of 40 MiB in %.2f s; peak resident size %.0f MiB (bound on page bytes: 256 MiB)\n", $1, $2, $3 / 1024 }'

echo "== whole crawl, no latency, one connection"
start_site
# Rounds of three, in turn so that the machine's load falls alike on all:
# the crawl; a bare libcurl loop asking for the crawl's pages in its order
# over one kept-alive connection, through the same multi-socket interface
# with the crawler's options (web/bench_bare_loop.cc), timed as the crawl
# is, from the start of its process (under env and time) to its end; and
# wrk asking for the same pages over one kept-alive connection for 5
# seconds. The crawl's rate as a share of each: the median of the rounds,
# with the lowest and highest.
cookie="friendster_email=demo@example.com; friendster_password=demo; JSESSIONID=bench"
bare_loop() {
  local began ended user system
  began=$EPOCHREALTIME
  env /usr/bin/time -f "%U %S" -o "$work/bare-time.txt" \
    "$build/quorvale-bench-bare-loop" "$work/urls.txt" "$cookie" >"$work/bare.txt"
  ended=$EPOCHREALTIME
  read -r user system <"$work/bare-time.txt"
  echo "$(cut -d' ' -f2 "$work/bare.txt") $(echo "$ended - $began" | bc -l) $(echo "$user + $system" | bc -l)"
}
read -r pages seconds cpu requests < <(crawl 1 -1)
sed -n "s|^  Opening: '\($url[^']*\)'.*|\1|p" "$work/out.txt" >"$work/urls.txt"
{ echo "local paths = {"
  sed "s|^$url\(.*\)|\"\1\",|" "$work/urls.txt"
  echo "}"
  cat <<'LUA'
local next = 0
request = function()
  next = next % #paths + 1
  return wrk.format("GET", paths[next])
end
LUA
} >"$work/pages.lua"
: >"$work/shares.txt"
for round in $(seq "${ONE_CONNECTION_ROUNDS:-7}"); do
  read -r pages seconds cpu requests < <(crawl 1 -1)
  read -r bare_pages bare_seconds bare_cpu < <(bare_loop)
  [ "$bare_pages" -eq "$pages" ] || { echo "bench_crawl.sh: the bare loop read $bare_pages pages, the crawl $pages" >&2; exit 1; }
  wrk -t 1 -c 1 -d 5s -H "Cookie: $cookie" -s "$work/pages.lua" "$url" >"$work/wrk.txt"
  wrk_rate=$(awk '/Requests\/sec/ { print $2 }' "$work/wrk.txt")
  echo "$round $pages $seconds $cpu $bare_seconds $bare_cpu $wrk_rate" | awk '{
    printf "round %d: quorvale %d pages in %.3f s, %.0f pages/s, CPU %.0f us a page; ", $1, $2, $3, $2 / $3, $4 / $2 * 1e6
    printf "bare loop %.3f s, %.0f pages/s, CPU %.0f us a page; wrk %.0f requests/s\n", $5, $2 / $5, $6 / $2 * 1e6, $7 }'
  echo "$pages $seconds $bare_seconds $wrk_rate" | awk '{
    crawl = $1 / $2; bare = $1 / $3; printf "%.4f %.4f %.4f\n", crawl / bare, crawl / $4, bare / $4 }' >>"$work/shares.txt"
done
# Column $1 of the rounds: the median, the quartiles and the extremes.
spread() {
  cut -d' ' -f"$1" "$work/shares.txt" | sort -g | awk '{ v[NR] = $1 } END {
    printf "%.3f (quartiles %.3f to %.3f, all %.3f to %.3f)", v[int((NR + 1) / 2)], v[int((NR + 3) / 4)],
      v[NR + 1 - int((NR + 3) / 4)], v[1], v[NR] }'
}
rounds=$(wc -l <"$work/shares.txt")
echo "over one connection, the median of $rounds rounds:"
echo "  quorvale's rate, as a share of the bare libcurl loop's: $(spread 1)"
echo "  quorvale's rate, as a share of wrk's: $(spread 2)"
echo "  the bare loop's rate, as a share of wrk's: $(spread 3)"
