#!/usr/bin/env bash
# The concurrent crawl against the simulated site:
#  1. pages of 50 ms: one crawl of VISITS visits at 1, 4, 16 and 64
#     connections, with pages a second, the share of the ideal
#     connections / latency, and CPU time a page; the outputs must be the same
#     bytes at every count. Scrapy with 16 concurrent requests reads as many
#     pages of the same site, if it is installed.
#  2. no latency, one connection: the whole crawl against wrk asking for the
#     same pages over one kept-alive connection.
# Usage: scripts/bench_crawl.sh [BUILD_DIR] [VISITS]
set -euo pipefail
build=${1:-build}
visits=${2:-1000}
latency_ms=50
work=$(mktemp -d)
site_pid=
stop_site() {
  if [ -n "$site_pid" ]; then kill "$site_pid" 2>/dev/null || true; wait "$site_pid" 2>/dev/null || true; fi
  site_pid=
}
trap 'stop_site; rm -rf "$work"' EXIT

# Starts the site with these options; sets url and start.
start_site() {
  stop_site
  "$build/quorvale-site" --port 0 "$@" >"$work/site.txt" &
  site_pid=$!
  for _ in $(seq 100); do [ "$(wc -l <"$work/site.txt")" -ge 2 ] && break; sleep 0.05; done
  url=$(sed -n 1p "$work/site.txt")
  start=$(sed -n 2p "$work/site.txt" | sed 's/.*: //')
}
export QUORVALE_EMAIL=demo@example.com QUORVALE_PASSWORD=demo

# Crawls with $1 connections and $2 visits; prints pages, seconds, CPU seconds.
crawl() {
  QUORVALE_SITE=$url QUORVALE_CONNECTIONS=$1 /usr/bin/time -f "%e %U %S" -o "$work/time.txt" \
    "$build/quorvale" -start "$start" -gather "$2" -write "$work/crawl.txt" -neato "$work/crawl.dot" 3 \
    >"$work/out.txt" 2>"$work/err.txt"
  sed -i "s|$work/||" "$work/out.txt"
  read -r seconds user system <"$work/time.txt"
  pages=$(grep -c '^  Opening: ' "$work/out.txt")
  echo "$pages $seconds $(echo "$user + $system" | bc -l)"
}

echo "== $visits visits, pages of $latency_ms ms"
start_site --delay-ms "$latency_ms"
printf '%-12s %8s %9s %8s %9s %12s\n' connections pages seconds pages/s "of ideal" "CPU a page"
reference=
for n in 1 4 16 64; do
  read -r pages seconds cpu < <(crawl "$n" "$visits")
  for f in out.txt err.txt crawl.txt crawl.dot; do cp "$work/$f" "$work/$n.$f"; done
  if [ -z "$reference" ]; then
    reference=$n
  else
    for f in out.txt err.txt crawl.txt crawl.dot; do
      cmp -s "$work/$reference.$f" "$work/$n.$f" || { echo "bench_crawl.sh: $f differs at $n connections" >&2; exit 1; }
    done
  fi
  echo "$n $pages $seconds $cpu" | awk -v ms="$latency_ms" '{
    rate = $2 / $3; ideal = $1 * 1000 / ms;
    printf "%-12d %8d %9.2f %8.0f %9.2f %9.0f us\n", $1, $2, $3, rate, rate / ideal, $4 / $2 * 1e6 }'
done
echo "(standard output, standard error, data file and DOT file the same bytes at every count)"
if /usr/bin/python3 -c 'import scrapy' 2>/dev/null; then
  read -r spider_pages spider_seconds < <(/usr/bin/python3 scripts/bench_spider.py "$url" "$start" "$pages" 16 2>/dev/null)
  echo "$spider_pages $spider_seconds" | awk '{ printf "Scrapy, 16 concurrent requests: %d pages in %.2f s, %.0f pages/s\n", $1, $2, $1 / $2 }'
else
  echo "(Scrapy is not installed: apt-get install python3-scrapy to compare)"
fi

echo "== whole crawl, no latency, one connection"
start_site
read -r pages seconds cpu < <(crawl 1 -1)
echo "$pages $seconds" | awk '{ printf "quorvale: %d pages in %.2f s, %.0f pages/s\n", $1, $2, $1 / $2 }'
# wrk asks for the same pages in the same order, over one kept-alive connection.
{ echo "local paths = {"
  sed -n "s|^  Opening: '$url\([^']*\)'.*|\"\1\",|p" "$work/out.txt"
  echo "}"
  cat <<'LUA'
local next = 0
request = function()
  next = next % #paths + 1
  return wrk.format("GET", paths[next])
end
LUA
} >"$work/pages.lua"
wrk -t 1 -c 1 -d 5s -H "Cookie: friendster_email=demo@example.com; friendster_password=demo; JSESSIONID=bench" \
  -s "$work/pages.lua" "$url" | tee "$work/wrk.txt" | grep -E 'Requests/sec'
wrk_rate=$(awk '/Requests\/sec/ { print $2 }' "$work/wrk.txt")
echo "$pages $seconds $wrk_rate" | awk '{ printf "quorvale reaches %.2f of the keep-alive limit over one connection\n", $1 / $2 / $3 }'
