#!/usr/bin/env bash
# Builds every fuzz target (FOLDER/NAME_fuzz.cc) with clang's libFuzzer and
# runs each for the given number of seconds, starting from a scratch copy of
# its seed corpus FOLDER/fuzz_corpus/NAME. Inputs go up to the size of a page
# (1 MiB) and each may take at most FUZZ_INPUT_SECONDS (default 5), so that
# a path slower than linear shows up as a finding.
set -euo pipefail
seconds=${1:-60}
if ! command -v clang++ >/dev/null; then
  sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get install -y -q clang
fi
build=build-fuzz
CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVALE_LIBFUZZER=ON >/dev/null
sources=$(ls */*_fuzz.cc)
targets=$(for s in $sources; do basename "$s" .cc; done)
cmake --build "$build" -j "$(nproc)" --target $targets
for source in $sources; do
  target=$(basename "$source" .cc)
  corpus=$(mktemp -d)
  cp -r "$(dirname "$source")/fuzz_corpus/${target%_fuzz}/." "$corpus/"
  echo "== $target for ${seconds}s"
  "$build/$target" -max_total_time="$seconds" -max_len=1048576 -timeout="${FUZZ_INPUT_SECONDS:-5}" "$corpus"
  rm -rf "$corpus"
done
