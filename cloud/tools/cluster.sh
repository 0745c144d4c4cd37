#!/usr/bin/env bash
# The local PostgreSQL 15 cluster behind quenbrook-cloud.
#   cluster.sh keys      make the per-machine secret, anon key and demo credentials (once)
#   cluster.sh start     create the cluster when missing, start it, migrate, seed
#   cluster.sh stop      stop the cluster (the data stays)
#   cluster.sh drop      stop the cluster and delete it (tests' private clusters)
#   cluster.sh psql ...  psql as the database owner
# Environment: QB_CLOUD_DATA (secrets and logs; default <root>/build/cloud).
# Run as root, the cluster belongs to the postgres user and lives under
# /var/lib/postgresql, since initdb refuses to run as root.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
DATA=${QB_CLOUD_DATA:-$ROOT/build/cloud}
PG_BIN=${QB_PG_BIN:-/usr/lib/postgresql/15/bin}
PG_PORT=${QB_PG_PORT:-54322}
DB=quenbrook

if [ "$(id -u)" = 0 ]; then
  PG_HOME=/var/lib/postgresql/quenbrook-$(printf %s "$DATA" | md5sum | cut -c1-10)
  as_pg() { runuser -u postgres -- "$@"; }
else
  PG_HOME=$DATA/pg
  as_pg() { "$@"; }
fi
PG_DATA=$PG_HOME/data
PG_SOCK=$PG_HOME/run

b64url() { base64 -w0 | tr '+/' '-_' | tr -d '='; }

keys() {
  mkdir -p "$DATA"
  chmod 700 "$DATA"
  umask 077
  [ -s "$DATA/jwt_secret" ] || head -c 48 /dev/urandom | base64 -w0 | tr '+/' '-_' >"$DATA/jwt_secret"
  [ -s "$DATA/demo_password" ] || head -c 12 /dev/urandom | base64 -w0 | tr -dc 'A-Za-z0-9' | head -c 12 >"$DATA/demo_password"
  [ -s "$DATA/demo_pin" ] || printf '%04d' $(( $(od -An -N2 -tu2 /dev/urandom) % 10000 )) >"$DATA/demo_pin"
  if [ ! -s "$DATA/anon_key" ]; then
    local head body sig
    head=$(printf '{"alg":"HS256","typ":"JWT"}' | b64url)
    body=$(printf '{"role":"anon","iss":"quenbrook","iat":%s}' "$(date +%s)" | b64url)
    sig=$(printf %s "$head.$body" | openssl dgst -sha256 -hmac "$(cat "$DATA/jwt_secret")" -binary | b64url)
    printf %s "$head.$body.$sig" >"$DATA/anon_key"
  fi
}

psql_owner() {
  as_pg env PGOPTIONS="-c client_min_messages=warning" psql -X -q -h "$PG_SOCK" -p "$PG_PORT" -U postgres -d "$DB" -v ON_ERROR_STOP=1 "$@"
}

create_cluster() {
  [ -f "$PG_DATA/PG_VERSION" ] && return 0
  mkdir -p "$PG_HOME"
  [ "$(id -u)" = 0 ] && chown postgres:postgres "$PG_HOME" && chmod 700 "$PG_HOME"
  as_pg mkdir -p "$PG_SOCK"
  as_pg chmod 700 "$PG_SOCK"
  as_pg "$PG_BIN/initdb" -D "$PG_DATA" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >/dev/null
  as_pg tee -a "$PG_DATA/postgresql.conf" >/dev/null <<CONF
listen_addresses = ''
port = $PG_PORT
unix_socket_directories = '$PG_SOCK'
unix_socket_permissions = 0700
max_connections = 60
shared_buffers = 64MB
fsync = on
CONF
  # Only local socket connections, reachable by the owner alone (0700 folder).
  printf 'local all all trust\n' | as_pg tee "$PG_DATA/pg_hba.conf" >/dev/null
}

start_cluster() {
  if ! as_pg "$PG_BIN/pg_ctl" -D "$PG_DATA" status >/dev/null 2>&1; then
    as_pg "$PG_BIN/pg_ctl" -D "$PG_DATA" -l "$PG_HOME/postgres.log" -w -t 60 start >/dev/null
  fi
  case "$(psql_postgres -tAc "select datlocprovider from pg_database where datname = '$DB'")" in
    '') create_database "$DB" ;;
    i) ;;
    *) move_to_icu ;;
  esac
}

psql_postgres() {
  as_pg env PGOPTIONS="-c client_min_messages=warning" psql -X -q -h "$PG_SOCK" -p "$PG_PORT" -U postgres -d postgres -v ON_ERROR_STOP=1 "$@"
}

# Text sorts as on a hosted database (en-US), not in byte order, whatever
# locale the cluster was created with.
create_database() {
  psql_postgres -c "create database $1 template template0 encoding 'UTF8'
    locale_provider icu icu_locale 'en-US' locale 'C.UTF-8'"
}

# A database made before it sorted like a hosted one is copied once into
# one that does; the old one is dropped only after the copy is complete.
move_to_icu() {
  local dump="$PG_HOME/move-to-icu.dump"
  echo "cluster.sh: copying database $DB to en-US text sorting (once)" >&2
  psql_postgres -c "drop database if exists ${DB}_icu"
  as_pg "$PG_BIN/pg_dump" -h "$PG_SOCK" -p "$PG_PORT" -U postgres -Fc -f "$dump" "$DB"
  create_database "${DB}_icu"
  if ! as_pg "$PG_BIN/pg_restore" -h "$PG_SOCK" -p "$PG_PORT" -U postgres --exit-on-error -d "${DB}_icu" "$dump"; then
    psql_postgres -c "drop database ${DB}_icu"
    echo "cluster.sh: the copy failed; $DB is left as it was (dump in $dump)" >&2
    return 1
  fi
  psql_postgres -c "select pg_terminate_backend(pid) from pg_stat_activity where datname = '$DB'" >/dev/null
  psql_postgres -c "alter database $DB rename to ${DB}_bytes"
  psql_postgres -c "alter database ${DB}_icu rename to $DB"
  psql_postgres -c "drop database ${DB}_bytes"
  rm -f "$dump"
}

migrate() {
  psql_owner -c "create schema if not exists qb_private;
    create table if not exists qb_private.migrations (name text primary key, applied_at timestamptz not null default now());"
  local f name
  for f in "$ROOT"/cloud/migrations/[0-9][0-9][0-9]_*.sql; do
    name=$(basename "$f")
    if [ -z "$(psql_owner -tAc "select 1 from qb_private.migrations where name = '$name'")" ]; then
      psql_owner --single-transaction -f - -c "insert into qb_private.migrations (name) values ('$name')" <"$f"
    fi
  done
}

seed() {
  psql_owner --single-transaction \
    -v jwt_secret="$(cat "$DATA/jwt_secret")" \
    -v demo_password="$(cat "$DATA/demo_password")" \
    -v demo_pin="$(cat "$DATA/demo_pin")" \
    -f - <"$ROOT/cloud/seed/demo.sql"
}

stop_cluster() {
  [ -f "$PG_DATA/PG_VERSION" ] || return 0
  as_pg "$PG_BIN/pg_ctl" -D "$PG_DATA" -m fast -w status >/dev/null 2>&1 || return 0
  as_pg "$PG_BIN/pg_ctl" -D "$PG_DATA" -m fast -w stop >/dev/null
}

drop_cluster() {
  stop_cluster
  rm -rf "$PG_HOME"
}

case "${1:-}" in
  keys) keys ;;
  start) keys; create_cluster; start_cluster; migrate; seed ;;
  stop) stop_cluster ;;
  drop) drop_cluster ;;
  psql) shift; psql_owner "$@" ;;
  conninfo) echo "host=$PG_SOCK port=$PG_PORT dbname=$DB" ;;
  *) echo "usage: cluster.sh keys | start | stop | drop | psql [args] | conninfo" >&2; exit 2 ;;
esac
