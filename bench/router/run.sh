#!/usr/bin/env bash
# quenbrook-router figures: route latency over HTTP beside the engine, trip
# times, requests per second under wrk at 2 and 16 connections, and the
# server's resident memory per square kilometre of graph.
#   bench/router/run.sh [NETWORK.json, default /tmp/a44.json] [seconds per wrk run, default 10]
# The default network is the andorra 4 x 4 tiling:
#   python3 ../shared/tools/tile-overpass.py ../shared/data/osm/andorra.json /tmp/a44.json 4 4
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${QB_BUILD_DIR:-$ROOT/build}
NETWORK=${1:-/tmp/a44.json}
SECONDS_PER_RUN=${2:-10}
PORT=${QB_ROUTER_BENCH_PORT:-54397}
OSM=${QB_OSM_FIXTURES:-$ROOT/../shared/data/osm}
BIN=$BUILD/src/routing
work=$(mktemp -d)
router_pid=
cleanup() { [ -n "$router_pid" ] && kill "$router_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# Starts quenbrook-router on a graph file and waits until it listens.
serve() {
  "$BIN/quenbrook-router" "$1" --port "$PORT" >"$work/router.log" 2>&1 &
  router_pid=$!
  for _ in $(seq 100); do grep -q listening "$work/router.log" && return; sleep 0.1; done
  echo "quenbrook-router did not start" >&2; cat "$work/router.log" >&2; exit 1
}
stop() { kill "$router_pid"; wait "$router_pid" 2>/dev/null || true; router_pid=; }

"$BUILD/bench/bench_router" "$NETWORK" latency 200
echo
"$BUILD/bench/bench_router" "$NETWORK" trips
echo

"$BIN/quenbrook-graph" build "$NETWORK" "$work/net.bin" >/dev/null
"$BUILD/bench/bench_router" "$NETWORK" paths 500 >"$work/paths.txt"
serve "$work/net.bin"
printf '%-12s %12s %10s %10s\n' connections "requests/s" "p50" "p99"
for c in 2 16; do
  out=$(QB_ROUTER_PATHS="$work/paths.txt" wrk -t 2 -c "$c" -d "${SECONDS_PER_RUN}s" --timeout 60s --latency \
    -s "$ROOT/bench/router/paths.lua" "http://127.0.0.1:$PORT")
  if grep -qE 'Non-2xx|Socket errors' <<<"$out"; then echo "$out" >&2; exit 1; fi
  printf '%-12s %12s %10s %10s\n' "$c" "$(awk '/Requests\/sec/ {print $2}' <<<"$out")" \
    "$(awk '$1 == "50%" {print $2}' <<<"$out")" "$(awk '$1 == "99%" {print $2}' <<<"$out")"
done
stop
echo

# Memory: the server's resident size once loaded, less that of a server on a
# one-street graph (program and libraries), per node and per km² of the graph's box.
echo '{"elements":[{"type":"node","id":1,"lat":0,"lon":0},{"type":"node","id":2,"lat":0.001,"lon":0},
  {"type":"way","id":1,"nodes":[1,2],"tags":{"highway":"residential"}}]}' >"$work/street.json"
"$BIN/quenbrook-graph" build "$work/street.json" "$work/m.bin" >/dev/null
serve "$work/m.bin"
base_kb=$(awk '/VmRSS/ {print $2}' "/proc/$router_pid/status")
stop
printf 'baseline (one street): %.1f MB resident\n' "$(awk -v r="$base_kb" 'BEGIN { print r / 1024 }')"
printf '%-16s %8s %10s %12s %12s %12s\n' network nodes "area km2" "resident MB" "bytes/node" "KB per km2"
for net in "$OSM/monaco.json" "$OSM/krems.json" "$OSM/andorra.json" "$NETWORK"; do
  nodes=$("$BIN/quenbrook-graph" build "$net" "$work/m.bin" | sed -E 's/.*"nodes":([0-9]+).*/\1/')
  km2=$("$BUILD/bench/bench_router" "$net" area)
  serve "$work/m.bin"
  rss_kb=$(awk '/VmRSS/ {print $2}' "/proc/$router_pid/status")
  stop
  awk -v name="$(basename "$net")" -v n="$nodes" -v a="$km2" -v r="$rss_kb" -v b="$base_kb" \
    'BEGIN { printf "%-16s %8d %10.1f %12.1f %12.0f %12.1f\n", name, n, a, r / 1024, (r - b) * 1024 / n, (r - b) / a }'
done
