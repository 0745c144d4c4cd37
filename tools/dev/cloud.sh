# The local cloud for development and tests: a PostgreSQL 15 cluster with the
# migrations and the demo seed (cloud/tools/cluster.sh) behind quenbrook-cloud,
# which also serves the staged pages at /. Sourced by ./dev.
QB_CLOUD_HOST=127.0.0.1
QB_CLOUD_CLUSTER=$ROOT/cloud/tools/cluster.sh

# cloud_settings [port] [data folder]: the address, keys and build arguments
# of one local cloud (defaults: $QB_CLOUD_PORT or 54321, $QB_CLOUD_DATA or
# build/cloud). Its secret and public key are made once per data folder; the
# key is what the pages carry.
cloud_settings() {
  QB_CLOUD_PORT=${1:-${QB_CLOUD_PORT:-54321}}
  QB_CLOUD_DATA=${2:-${QB_CLOUD_DATA:-$ROOT/build/cloud}}
  export QB_CLOUD_PORT QB_CLOUD_DATA
  "$QB_CLOUD_CLUSTER" keys
  export QB_CLOUD_URL="http://$QB_CLOUD_HOST:$QB_CLOUD_PORT"
  QB_CLOUD_ANON_KEY=$(cat "$QB_CLOUD_DATA/anon_key")
  export QB_CLOUD_ANON_KEY
  export QB_CLOUD_JWT_SECRET_FILE=$QB_CLOUD_DATA/jwt_secret
  export QB_CLOUD_DEMO_PASSWORD_FILE=$QB_CLOUD_DATA/demo_password
  export QB_CLOUD_DEMO_PIN_FILE=$QB_CLOUD_DATA/demo_pin
  CLOUD_CMAKE_ARGS=(-DQB_SUPABASE_URL="$QB_CLOUD_URL" -DQB_SUPABASE_ANON_KEY="$QB_CLOUD_ANON_KEY")
}

cloud_pages_url() { echo "$QB_CLOUD_URL/"; }

cloud_start() {
  log "starting the local database"
  "$QB_CLOUD_CLUSTER" start
  QB_CLOUD_DB=$("$QB_CLOUD_CLUSTER" conninfo)
  export QB_CLOUD_DB
  cloud_stop_service
  log "starting quenbrook-cloud at $QB_CLOUD_URL"
  "$BUILD/cloud/server/quenbrook-cloud" \
    --listen "$QB_CLOUD_HOST" --port "$QB_CLOUD_PORT" \
    --db "$QB_CLOUD_DB user=authenticator" \
    --jwt-secret-file "$QB_CLOUD_JWT_SECRET_FILE" \
    --pages "$BUILD/pages" >>"$QB_CLOUD_DATA/server.log" 2>&1 &
  echo $! >"$QB_CLOUD_DATA/server.pid"
  local i
  for i in $(seq 1 100); do
    if curl -fsS -o /dev/null "$QB_CLOUD_URL/rest/v1/" -H "apikey: $QB_CLOUD_ANON_KEY" 2>/dev/null; then
      # Only for people at the keyboard; test logs do not carry credentials.
      [ "${QB_SHOW_DEMO_LOGIN:-0}" = 1 ] &&
        log "demo team: \"demo\", password $(cat "$QB_CLOUD_DEMO_PASSWORD_FILE"), driver PIN $(cat "$QB_CLOUD_DEMO_PIN_FILE")"
      return 0
    fi
    kill -0 "$(cat "$QB_CLOUD_DATA/server.pid")" 2>/dev/null || break
    sleep 0.1
  done
  log "quenbrook-cloud did not start (see $QB_CLOUD_DATA/server.log)"
  return 1
}

cloud_stop_service() {
  local pid
  pid=$(cat "$QB_CLOUD_DATA/server.pid" 2>/dev/null || true)
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" && while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
  fi
  rm -f "$QB_CLOUD_DATA/server.pid"
}

# Stops the service and the database; the data stays for the next start.
cloud_stop() {
  cloud_stop_service
  "$QB_CLOUD_CLUSTER" stop
}

# Serves until interrupted.
cloud_wait() {
  local pid
  pid=$(cat "$QB_CLOUD_DATA/server.pid" 2>/dev/null || true)
  [ -n "$pid" ] || return 0
  while kill -0 "$pid" 2>/dev/null; do sleep 1; done
}
