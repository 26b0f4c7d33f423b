#!/usr/bin/env bash
# Measures how fast quorvale-site serves pages: starts it on a free port,
# runs wrk for a while against member profiles and then friends listings
# (spread over all members, with the login cookies), then profiles over a
# single connection as a crawler asks for them, and stops it.
# Usage: site/bench_site.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-10}
site="$build/quorvale-site"
command -v wrk >/dev/null || { echo "bench_site.sh: wrk is not installed" >&2; exit 1; }
[ -x "$site" ] || { echo "bench_site.sh: $site not found; build first" >&2; exit 1; }

work=$(mktemp -d)
site_pid=
cleanup() {
  if [ -n "$site_pid" ]; then kill -TERM "$site_pid" 2>/dev/null || true; wait "$site_pid" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$site" --port 0 --dump "$work/network.txt" >"$work/out.txt" &
site_pid=$!
for _ in $(seq 100); do [ -s "$work/out.txt" ] && break; sleep 0.05; done
url=$(head -n 1 "$work/out.txt")
[ -n "$url" ] || { echo "bench_site.sh: the site did not start" >&2; exit 1; }

# A wrk script that asks for PAGE of every member in turn.
write_script() {
  { echo "local ids = {"; cut -f 1 "$work/network.txt" | paste -sd, -; echo "}"
    cat <<LUA
local next = 0
request = function()
  next = next % #ids + 1
  return wrk.format("GET", string.format("$1", ids[next]))
end
LUA
  } >"$work/$2.lua"
}
write_script "/user.jsp?id=%d" profile
write_script "/friends.jsp?id=%d&start=0" friends

cookie="Cookie: friendster_email=demo@example.com; friendster_password=demo; JSESSIONID=bench"
for page in profile friends; do
  echo "== $page pages, 16 connections ($url)"
  wrk -t 4 -c 16 -d "${seconds}s" --latency -H "$cookie" -s "$work/$page.lua" "$url"
done
# The way a crawler asks: one kept-alive connection, one page after another.
echo "== profile pages, 1 connection ($url)"
wrk -t 1 -c 1 -d "${seconds}s" --latency -H "$cookie" -s "$work/profile.lua" "$url"
