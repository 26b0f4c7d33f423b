#!/usr/bin/env bash
# Peak memory and time of the program reading, writing and exporting
# generated networks (see storage/bench_network_file.cc):
#   crawl  2,000,000 people, 20,000 of them visited with 100 friends each
#   dense  1,000,000 people, 50,000,000 friend entries
#   large  10,000,000 people, 500,000,000 friend entries (BENCH_LARGE=1 only;
#          about 14 GB of files and 5 GB of memory)
# Each command runs BENCH_RUNS times (default 3; once for large), reporting
# the shortest time and the highest peak resident size (/usr/bin/time).
# write, -neato and -graphml run after a -read of the same file: their time
# is the whole run's less the read's, their peak the whole run's.
#
#   scripts/bench_network.sh [build folder] [program to measure]
#
# The program defaults to the build's quorvale; name another build's to
# compare. The files go to BENCH_WORK, or a temporary folder removed at the
# end.
set -euo pipefail
build=${1:-build}
program=${2:-$build/quorvale}
generate=$build/quorvale-bench-network-file
runs=${BENCH_RUNS:-3}
networks="crawl dense"
[ "${BENCH_LARGE:-0}" = 1 ] && networks="$networks large"

if [ -n "${BENCH_WORK:-}" ]; then
  work=$BENCH_WORK
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# measure <runs> <command...>: prints "<seconds> <peak KiB>".
measure() {
  local n=$1 best="" peak=0 t m
  shift
  for _ in $(seq "$n"); do
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null
    read -r t m <"$work/time.txt"
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    [ "$m" -gt "$peak" ] && peak=$m
  done
  echo "$best $peak"
}

rm -f "$work/reads.txt"
printf '0 people\n' >"$work/empty.txt"
read -r _ base < <(measure 1 "$program" -read "$work/empty.txt")
echo "program: $program"
echo "peak after reading an empty file: $((base / 1024)) MiB"
echo
printf '%-6s %-8s %8s %10s %12s %12s  %s\n' network operation seconds "peak MiB" "B/person" "B/entry" note

# One line of the table, for $network of $people and $entries:
# operation seconds peak-KiB note.
row() {
  awk -v net="$network" -v op="$1" -v s="$2" -v m="$3" -v p="$people" -v e="$entries" -v note="$4" \
    'BEGIN { printf "%-6s %-8s %8.2f %10.0f %12.1f %12.2f  %s\n", net, op, s, m / 1024, m * 1024 / p, m * 1024 / e, note }'
}

for network in $networks; do
  file=$work/$network.txt
  meta=$work/$network.meta
  if [ ! -s "$file" ] || [ ! -s "$meta" ]; then "$generate" "$network" "$file" >"$meta"; fi
  read -r _ people _ entries _ text _ maxhops <"$meta"
  n=$runs
  [ "$network" = large ] && n=1

  read -r readTime readPeak < <(measure "$n" "$program" -read "$file")
  # The goal of a read: 24 MB, 64 bytes a person, 4.5 bytes a friend entry
  # and the bytes of the texts.
  goal=$(awk -v p="$people" -v e="$entries" -v t="$text" 'BEGIN { printf "%d", (24e6 + 64 * p + 4.5 * e + t) / 1024 }')
  row read "$readTime" "$readPeak" "goal $((goal / 1024)) MiB: $([ "$readPeak" -le "$goal" ] && echo met || echo MISSED)"

  read -r t m < <(measure "$n" "$program" -read "$file" -write "$work/written.txt")
  row write "$(awk -v a="$t" -v b="$readTime" 'BEGIN { print a - b }')" "$m" \
    "$(cmp -s "$file" "$work/written.txt" && echo "file unchanged" || echo "FILE DIFFERS")"
  rm -f "$work/written.txt"
  for export in neato graphml; do
    read -r t m < <(measure "$n" "$program" -read "$file" "-$export" "$work/export" "$maxhops")
    row "-$export" "$(awk -v a="$t" -v b="$readTime" 'BEGIN { print a - b }')" "$m" \
      "$(awk -v m="$m" -v r="$readPeak" -v e="$entries" 'BEGIN { printf "%.2f B/entry above the read", (m - r) * 1024 / e }')"
    rm -f "$work/export"
  done
  echo "$network $people $entries $text $readPeak" >>"$work/reads.txt"
done

# Bytes a person and a friend entry of a read, solved from the crawl-shaped
# network (nearly all people) and the dense one (nearly all friend entries),
# above the empty read and the texts; then a crawl of the real site's size.
echo
awk -v base="$base" '
  { p[$1] = $2; e[$1] = $3; y[$1] = ($5 - base) * 1024 - $4 }
  END {
    if (!("crawl" in p) || !("dense" in p)) exit
    det = p["crawl"] * e["dense"] - p["dense"] * e["crawl"]
    a = (y["crawl"] * e["dense"] - y["dense"] * e["crawl"]) / det
    b = (p["crawl"] * y["dense"] - p["dense"] * y["crawl"]) / det
    printf "a read holds %.1f B a person and %.2f B a friend entry, besides the texts\n", a, b
    est = base * 1024 + a * 65.6e6 + b * 3.6e9
    printf "so a crawl of 65.6 M people and 3.6 G friend entries reads in %.1f GB, besides the texts\n", est / 1e9
  }' "$work/reads.txt"
rm -f "$work/reads.txt"
