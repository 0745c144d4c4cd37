#!/usr/bin/env bash
# Load benchmark of quenbrook-cloud: a 1000-row select, a single-row upsert
# and a 200-row bulk insert, each through HTTP (wrk) and straight over libpq
# (cloud_direct_bench), with the overhead ratio of the two. Starts the local
# cloud, works in a throwaway team, removes it at the end.
#   bench/cloud/run.sh [seconds per run, default 10] [connections, default 4]
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${QB_BUILD_DIR:-$ROOT/build}
SECONDS_PER_RUN=${1:-10}
CONNECTIONS=${2:-4}
log() { printf '[bench] %s\n' "$*" >&2; }
source "$ROOT/tools/dev/cloud.sh"
cloud_settings
cloud_start
CLUSTER=$ROOT/cloud/tools/cluster.sh

password=$(head -c 12 /dev/urandom | base64 -w0 | tr -dc 'A-Za-z0-9')
team=$("$CLUSTER" psql -tA -c "insert into map_teams (name, login_name, password)
  values ('Bench', 'bench-' || substr(md5(random()::text), 1, 8), qb_private.hash_password('$password'))
  returning id" | head -1)
trap '"$CLUSTER" psql -c "delete from map_teams where id = '"'"'$team'"'"'" >/dev/null; cloud_stop' EXIT
login=$("$CLUSTER" psql -tA -c "select login_name from map_teams where id = '$team'")
"$CLUSTER" psql -c "insert into map_customers (team_id, name, phone, email, notes, active)
  select '$team', 'Customer ' || i, '555-' || i, 'c' || i || '@example.invalid', repeat('n', 40), true
  from generate_series(1, 1000) i"
QB_BENCH_TOKEN=$(curl -fsS -X POST "$QB_CLOUD_URL/rest/v1/rpc/team_login" -H "apikey: $QB_CLOUD_ANON_KEY" \
  -H 'Content-Type: application/json' -d "{\"p_login_name\":\"$login\",\"p_password\":\"$password\"}" |
  sed -E 's/.*"token":"([^"]+)".*/\1/')
export QB_BENCH_TOKEN

printf '%-11s %14s %10s %14s %10s %9s\n' scenario "http req/s" "http p99" "libpq req/s" "libpq p99" overhead
for scenario in select1000 upsert1 bulk200; do
  out=$(wrk -t 2 -c "$CONNECTIONS" -d "${SECONDS_PER_RUN}s" --latency -s "$ROOT/bench/cloud/$scenario.lua" "$QB_CLOUD_URL")
  if grep -q 'Non-2xx' <<<"$out"; then log "$scenario: failed requests over HTTP"; echo "$out" >&2; exit 1; fi
  http_rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  http_p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  direct=$("$BUILD/bench/cloud_direct_bench" "$QB_CLOUD_DB user=authenticator" "$team" "$scenario" \
    "$SECONDS_PER_RUN" "$CONNECTIONS")
  direct_rps=$(awk '{print $2}' <<<"$direct")
  direct_p99=$(awk '{print $4}' <<<"$direct")
  printf '%-11s %14s %10s %14s %9sms %8.2fx\n' "$scenario" "$http_rps" "$http_p99" "$direct_rps" "$direct_p99" \
    "$(awk -v a="$direct_rps" -v b="$http_rps" 'BEGIN { print a / b }')"
done
