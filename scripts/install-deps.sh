#!/usr/bin/env bash
# Installs the Debian packages of the named parts that are missing (by
# default the build part alone). Uses sudo only when not run as root.
#   build  the two programs: compiler, CMake, libcurl, cpp-httplib, zlib and
#          OpenSSL (the web archive's gzip and SHA-1), and the
#          certificates that https needs at run time
#   test   the tests: GoogleTest, and Graphviz, libxml2's xmllint, networkx,
#          igraph and pandas, which read exported graphs and tables, openssl,
#          which makes the certificates of the https test (python3 comes with
#          networkx), and groff, which reads the manual pages
#   demo   the demo's picture: Graphviz and the fonts it draws with
#   bench  the benchmarks: Google Benchmark, wrk, hyperfine, bc, and Scrapy
#          to compare the crawl with
#   fuzz   the fuzz targets: clang with libFuzzer
#   sanitize  the sanitizer build: clang with its sanitizer runtimes
set -euo pipefail

declare -A parts=(
  [build]="build-essential cmake pkg-config libcurl4-openssl-dev libcpp-httplib-dev zlib1g-dev libssl-dev ca-certificates"
  [test]="libgtest-dev libgmock-dev graphviz libxml2-utils python3-networkx python3-igraph python3-pandas openssl groff-base"
  [demo]="graphviz fonts-liberation2 fonts-dejavu-core"
  [bench]="libbenchmark-dev wrk hyperfine bc python3-scrapy"
  [fuzz]="clang libclang-rt-dev"
  [sanitize]="clang libclang-rt-dev"
)

packages=()
for part in "${@:-build}"; do
  if [ -z "${parts[$part]:-}" ]; then
    echo "install-deps.sh: no part '$part' (build, test, demo, bench, fuzz, sanitize)" >&2
    exit 2
  fi
  read -ra names <<<"${parts[$part]}"
  packages+=("${names[@]}")
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
