#!/usr/bin/env bash
# The demo: serves the bundled simulated site on a free port, crawls a few
# hundred of its members from a typical start member, saves the crawl, exports
# the people within two hops as a graph (DOT and GraphML) and as tables (CSV),
# draws the graph with quorvale-draw, and keeps every page the crawl read in
# a web archive (WARC).
set -euo pipefail
build=${1:-build}
out=demo-output
email=demo@example.com
password=demo
mkdir -p "$out"

"$build/quorvale-site" --port 0 --email "$email" --password "$password" >"$out/site.txt" &
site_pid=$!
trap 'kill "$site_pid" 2>/dev/null || true; wait "$site_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ "$(wc -l <"$out/site.txt")" -ge 2 ] && break
  sleep 0.05
done
url=$(sed -n 1p "$out/site.txt")
start=$(sed -n 2p "$out/site.txt" | sed 's/.*: //')
echo "simulated site at $url, starting at member $start"

# Each run's archive replaces the last one's.
rm -f "$out"/crawl-*.warc.gz "$out"/crawl-*.warc.gz.open
QUORVALE_SITE=$url QUORVALE_WARC="$out/crawl" "$build/quorvale" -email "$email" -password "$password" -start "$start" -gather 300 \
  -write "$out/crawl.txt" -neato "$out/crawl.dot" 2 -graphml "$out/crawl.graphml" 2 \
  -csv "$out/crawl" 2 | tee "$out/crawl.log"

scripts/quorvale-draw "$out/crawl.dot" "$out/crawl.svg" "$out/crawl.png"

echo
echo "data file: $out/crawl.txt"
echo "graph:     $out/crawl.dot"
echo "GraphML:   $out/crawl.graphml"
echo "tables:    $out/crawl.people.csv and $out/crawl.friendships.csv"
echo "picture:   $out/crawl.svg (and $out/crawl.png)"
echo "console:   $out/crawl.log"
echo "archive:   $out/crawl-00000.warc.gz"
