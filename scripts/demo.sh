#!/usr/bin/env bash
# The demo: loads the example crawl, prints its statistics, exports the
# people within two hops as a graph and renders it with Graphviz's neato.
set -euo pipefail
build=${1:-build}
out=demo-output
mkdir -p "$out"

"$build/quorvale" -read examples/sample-crawl.txt -write "$out/crawl.txt" -neato "$out/crawl.dot" 2
neato -Tsvg "$out/crawl.dot" -o "$out/crawl.svg"
neato -Tpng "$out/crawl.dot" -o "$out/crawl.png"

echo
echo "data file: $out/crawl.txt"
echo "graph:     $out/crawl.dot"
echo "picture:   $out/crawl.svg (and $out/crawl.png)"
