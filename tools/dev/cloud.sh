# The local cloud for development and tests. Until the data service exists
# this only fixes the address the pages are built against.
QB_CLOUD_HOST=127.0.0.1
QB_CLOUD_PORT=${QB_CLOUD_PORT:-54321}
CLOUD_CMAKE_ARGS=(-DQB_SUPABASE_URL="http://$QB_CLOUD_HOST:$QB_CLOUD_PORT")

cloud_start() { :; }
cloud_stop() { :; }
cloud_pages_url() { echo "http://$QB_CLOUD_HOST:$QB_CLOUD_PORT/"; }
cloud_wait() {
  log "the local data service is not part of this build yet"
}
