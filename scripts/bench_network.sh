#!/usr/bin/env bash
# Time and peak memory of the program reading, writing and exporting
# generated networks (see storage/bench_network_file.cc), side by side with
# the program of commit 4d661d3 (the read through read(2) and a digit at a
# time, the export through a look-up and a binary search a friend entry):
#   crawl   2,000,000 people, 20,000 of them visited with 100 friends each
#   medium  300,000 people, 15,000,000 friend entries
#   dense   1,000,000 people, 50,000,000 friend entries
#   large   10,000,000 people, 500,000,000 friend entries (a 5.2 GB file)
#   huge    30,000,000 people, 1,500,000,000 friend entries (BENCH_HUGE=1
#           only: a 16 GB file, another of its size written beside it, and
#           some 10 GB of memory)
# Each command runs BENCH_RUNS times (default 5; 3 for large, 1 for huge),
# every run taking all the commands of a network in turn (4d661d3's read
# among them), and the table gives the median time
# with the lowest and the highest, and the highest peak resident size
# (/usr/bin/time). write, -neato and -graphml run after a -read of the same
# file: their time is the whole run's median less the read's, their peak the
# whole run's. Each export is compared byte for byte with the one of 4d661d3
# (not on huge, where 4d661d3 does not run). On a network with people not
# yet visited (crawl, huge), "resume" is a -read of the file with a
# checkpoint's journal beside it (storage/bench_journal.cc).
#
#   scripts/bench_network.sh [build folder]
#
# BENCH_NETWORKS names the networks to run instead of the four first ones
# (BENCH_HUGE=1 adds huge to them).
# 4d661d3 is built from this repository into <build folder>/baseline-4d661d3
# the first time; BENCH_BASELINE names another program instead, or "none"
# for no comparison. The files go to BENCH_WORK, or a temporary folder
# removed at the end. Each export is measured again into BENCH_RAM (default
# /dev/shm; "none" for none), a folder in memory, which shows the program's
# own time apart from the disk's (not on huge).
set -euo pipefail
build=${1:-build-bench}
program=$build/quorvale
generate=$build/quorvale-bench-network-file
journal=$build/quorvale-bench-journal
runs=${BENCH_RUNS:-5}
networks=${BENCH_NETWORKS:-crawl medium dense large}
[ "${BENCH_HUGE:-0}" = 1 ] && [[ " $networks " != *" huge "* ]] && networks="$networks huge"
baseline_commit=4d661d3

baseline=${BENCH_BASELINE:-}
if [ -z "$baseline" ]; then
  source_dir=$build/baseline-$baseline_commit
  baseline=$source_dir/build/quorvale
  if [ ! -x "$baseline" ]; then
    echo "building the program of commit $baseline_commit in $source_dir"
    rm -rf "$source_dir"
    mkdir -p "$source_dir"
    git archive "$baseline_commit" | tar -x -C "$source_dir"
    cmake -S "$source_dir" -B "$source_dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
      -DQUORVALE_BENCHMARKS=OFF >/dev/null
    cmake --build "$source_dir/build" -j "$(nproc)" --target quorvale >/dev/null
  fi
fi
[ "$baseline" = none ] && baseline=""

# A folder in memory for the exports measured apart from the disk.
ram=${BENCH_RAM:-/dev/shm}
[ "$ram" = none ] || [ ! -d "$ram" ] || [ ! -w "$ram" ] && ram=""

if [ -n "${BENCH_WORK:-}" ]; then
  work=$BENCH_WORK
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# run <times file> <command...>: runs it once, adding "<seconds> <peak KiB>"
# to the file.
run() {
  local into=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null
  cat "$work/time.txt" >>"$into"
}

# summary <times file>: "<median> <lowest> <highest> <highest peak KiB>".
summary() {
  sort -n "$1" | awk '{ t[NR] = $1; if ($2 > peak) peak = $2 }
    END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; print m, t[1], t[NR], peak }'
}

rm -f "$work/reads.txt" "$work/empty.times"
printf '0 people\n' >"$work/empty.txt"
run "$work/empty.times" "$program" -read "$work/empty.txt"
read -r _ _ _ base < <(summary "$work/empty.times")
echo "program: $program"
echo "beside: ${baseline:-nothing}"
echo "peak after reading an empty file: $((base / 1024)) MiB"
echo
printf '%-6s %-8s %18s %9s %9s %8s  %s\n' network operation "seconds [range]" "peak MiB" B/person B/entry note

# One line of the table, for $network of $people and $entries:
# operation median lowest highest peak-KiB note.
row() {
  awk -v net="$network" -v op="$1" -v s="$2" -v lo="$3" -v hi="$4" -v m="$5" -v p="$people" -v e="$entries" \
    -v note="$6" 'BEGIN {
      printf "%-6s %-8s %6.2f [%4.2f-%4.2f] %9.0f %9.1f %8.2f  %s\n", net, op, s, lo, hi, m / 1024, m * 1024 / p,
        m * 1024 / e, note }'
}

for network in $networks; do
  file=$work/$network.txt
  meta=$work/$network.meta
  if [ ! -s "$file" ] || [ ! -s "$meta" ]; then "$generate" "$network" "$file" >"$meta"; fi
  read -r _ people _ entries _ text _ maxhops <"$meta"
  n=$runs
  [ "$network" = large ] && [ "$runs" -gt 3 ] && n=3
  [ "$network" = huge ] && n=1
  theirs=$baseline
  [ "$network" = huge ] && theirs=""
  rm -f "$work"/*.times

  exports="neato graphml"
  inMemory=$ram
  [ "$network" = huge ] && inMemory=""

  # Each run takes every command in turn, so that a change in the machine's
  # load falls on all of them alike: 4d661d3's read, the read, the write,
  # and each export to the disk and (but on huge) into memory.
  for _ in $(seq "$n"); do
    [ -n "$theirs" ] && run "$work/their-read.times" "$theirs" -read "$file"
    run "$work/read.times" "$program" -read "$file"
    run "$work/write.times" "$program" -read "$file" -write "$work/written.txt"
    for export in $exports; do
      run "$work/$export.times" "$program" -read "$file" "-$export" "$work/$export.out" "$maxhops"
      [ -n "$inMemory" ] || continue
      run "$work/$export.ram.times" "$program" -read "$file" "-$export" "$inMemory/quorvale-bench-export.$$" "$maxhops"
      rm -f "$inMemory/quorvale-bench-export.$$"
    done
  done

  read -r readTime lo hi readPeak < <(summary "$work/read.times")
  # The goal of a read: 24 MB, 64 bytes a person, 4.5 bytes a friend entry
  # and the bytes of the texts.
  goal=$(awk -v p="$people" -v e="$entries" -v t="$text" 'BEGIN { printf "%d", (24e6 + 64 * p + 4.5 * e + t) / 1024 }')
  note="goal $((goal / 1024)) MiB: $([ "$readPeak" -le "$goal" ] && echo met || echo MISSED)"
  if [ -n "$theirs" ]; then
    read -r t tlo thi tpeak < <(summary "$work/their-read.times")
    note=$(awk -v note="$note" -v t="$t" -v lo="$tlo" -v hi="$thi" -v m="$tpeak" -v r="$readTime" \
      'BEGIN { printf "%s; %s %.2f s [%.2f-%.2f], %.0f MiB: %.2f times as fast", note, "'$baseline_commit'", t, lo, hi,
        m / 1024, t / r }')
  fi
  row read "$readTime" "$lo" "$hi" "$readPeak" "$note"

  # rowAfterRead <operation> <times file> <note>: a row whose times are the
  # runs' less the read's median.
  rowAfterRead() {
    local t lo hi m
    read -r t lo hi m < <(summary "$2")
    row "$1" "$(awk -v a="$t" -v b="$readTime" 'BEGIN { print a - b }')" \
      "$(awk -v a="$lo" -v b="$readTime" 'BEGIN { print a - b }')" \
      "$(awk -v a="$hi" -v b="$readTime" 'BEGIN { print a - b }')" "$m" "$3"
  }

  rowAfterRead write "$work/write.times" \
    "$(cmp -s "$file" "$work/written.txt" && echo "file unchanged" || echo "FILE DIFFERS")"
  rm -f "$work/written.txt"

  for export in $exports; do
    out=$work/$export.out
    same=""
    if [ -n "$theirs" ]; then
      "$theirs" -read "$file" "-$export" "$work/their-export" "$maxhops" >/dev/null
      if [ "$export" = graphml ]; then
        # Since 4d661d3 a node's id is "member" and it has a label and a
        # visited flag: compared without those, and without the key lines.
        sed -e '/^  <key /d' -e 's#<data key="label">[^<]*</data>##' -e 's#<data key="visited">[^<]*</data>##' \
          -e 's#<data key="member">#<data key="id">#' "$out" >"$work/export.old-form"
        grep -v '^  <key ' "$work/their-export" >"$work/their-export.old-form"
        same="; $(cmp -s "$work/export.old-form" "$work/their-export.old-form" && echo "same nodes and edges as" ||
          echo "DIFFERS FROM") $baseline_commit"
        rm -f "$work/export.old-form" "$work/their-export.old-form"
      else
        same="; $(cmp -s "$out" "$work/their-export" && echo "same bytes as" || echo "DIFFERS FROM") $baseline_commit"
      fi
      rm -f "$work/their-export"
    fi
    size=$(stat -c %s "$out")
    rm -f "$out"
    read -r t _ _ m < <(summary "$work/$export.times")
    rowAfterRead "-$export" "$work/$export.times" \
      "$(awk -v t="$t" -v r="$readTime" -v m="$m" -v rp="$readPeak" -v e="$entries" 'BEGIN {
          x = (t - r) / r; b = (m - rp) * 1024 / e
          printf "%.2f times the read (goal 1.5: %s), %.2f B/entry above the read (goal 10: %s)", x,
            x <= 1.5 ? "met" : "MISSED", b, b <= 10 ? "met" : "MISSED" }')$same"
    [ -n "$inMemory" ] || continue
    # The same export into memory, where its sync costs nothing: what the
    # program itself takes, apart from the disk.
    read -r tm _ _ _ < <(summary "$work/$export.ram.times")
    rowAfterRead "(memory)" "$work/$export.ram.times" \
      "$(awk -v t="$tm" -v d="$t" -v r="$readTime" -v size="$size" 'BEGIN {
          printf "-%s into %s: %.2f times the read; writing its %.0f MB to the disk and syncing them added %.2f s",
            "'$export'", "'$inMemory'", (t - r) / r, size / 1e6, d - t }')"
  done
  # A checkpointed crawl's resume: -read of the file with the journal of
  # visits to 1% as many people as it holds beside it (only a network with
  # people not yet visited, the crawl-shaped and the huge one, can have one).
  if { [ "$network" = crawl ] || [ "$network" = huge ]; } && [ -x "$journal" ] && "$journal" "$file" $((people / 100)) >"$work/journal.meta" 2>/dev/null; then
    read -r _ visits _ journalBytes <"$work/journal.meta"
    for _ in $(seq "$n"); do run "$work/resume.times" "$program" -read "$file"; done
    rm -f "$file.journal"
    read -r t lo hi m < <(summary "$work/resume.times")
    row resume "$t" "$lo" "$hi" "$m" "$(awk -v t="$t" -v r="$readTime" -v v="$visits" -v b="$journalBytes" 'BEGIN {
        printf "-read with a journal of %d visits (%.1f MB) beside the file: %.2f times the plain read", v, b / 1e6,
          t / r }')"
  fi
  echo "$network $people $entries $text $readPeak" >>"$work/reads.txt"
  [ "$network" = huge ] && rm -f "$file"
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
    if ("huge" in p) {
      printf "the huge network: %.1f GB foretold so, %.1f GB measured, besides the texts\n",
        (base * 1024 + a * p["huge"] + b * e["huge"]) / 1e9, (base * 1024 + y["huge"]) / 1e9
    }
  }' "$work/reads.txt"
rm -f "$work/reads.txt" "$work"/*.times
