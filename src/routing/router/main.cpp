// quenbrook-router: answers OSRM route and trip requests from a graph file
// built by quenbrook-graph.
//   quenbrook-router GRAPH.bin [--listen ADDR] [--port N] [--max-route-points N]
//                    [--max-trip-points N] [--max-snap-m M] [--trip-threads N]
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "routing/router/router_http.h"

using namespace qb::routing;

namespace {

// The graph path is the only positional argument and must come before every flag.
struct Options {
  std::string graph, listen = "127.0.0.1";
  int port = 5000;
  RouterSettings settings;
};

int usage() {
  std::fputs(
      "usage: quenbrook-router GRAPH.bin [--listen ADDR] [--port N] [--max-route-points N]\n"
      "                        [--max-trip-points N] [--max-snap-m M] [--trip-threads N]\n",
      stderr);
  return 2;
}

// Succeeds only when the whole text is one number of type T. For example "12x" and "" fail, and so
// does a value outside T's range, because from_chars then reports an error code.
template <class T>
bool number(const std::string& text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool parse_options(int argc, char** argv, Options& o) {
  if (argc < 2) return false;
  o.graph = argv[1];
  // The default is the hardware thread count, which may be reported as 0, hence at least 1. A
  // later --trip-threads flag overrides it.
  o.settings.trip_threads = std::max(1u, std::thread::hardware_concurrency());
  // Flags come as flag/value pairs. A trailing flag without a value, or an unknown flag, is a
  // usage error.
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) return false;
    const std::string a = argv[i], v = argv[i + 1];
    bool ok = true;
    if (a == "--listen") o.listen = v;
    else if (a == "--port") ok = number(v, o.port) && o.port >= 0 && o.port < 65536;
    else if (a == "--max-route-points") ok = number(v, o.settings.points.route) && o.settings.points.route >= 2;
    else if (a == "--max-trip-points") ok = number(v, o.settings.points.trip) && o.settings.points.trip >= 2;
    else if (a == "--max-snap-m") ok = number(v, o.settings.max_snap_m) && o.settings.max_snap_m >= 0;
    else if (a == "--trip-threads") ok = number(v, o.settings.trip_threads) && o.settings.trip_threads > 0;
    else ok = false;
    if (!ok) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parse_options(argc, argv, opt)) return usage();

  // The whole file is read into one string and deserialized. An unreadable file becomes a failure
  // message.
  auto graph = [&]() -> qb::Result<RoutingGraph> {
    std::ifstream in(opt.graph, std::ios::binary);
    if (!in) return qb::Failure{"cannot read " + opt.graph};
    return RoutingGraph::deserialize(std::string(std::istreambuf_iterator<char>(in), {}));
  }();
  if (!graph) {
    std::fprintf(stderr, "%s\n", graph.error().c_str());
    return 1;
  }
  // OsrmRouter takes its bounding box from the minimum and maximum node coordinates, which needs
  // at least one node.
  if (graph.value().node_count() == 0) {
    std::fprintf(stderr, "%s has no roads\n", opt.graph.c_str());
    return 1;
  }
  const OsrmRouter router(graph.value(), opt.settings);

  // Signals are taken by one thread that stops the server.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // The mask is set before any other thread starts, so every later thread inherits it. SIGINT and
  // SIGTERM then arrive only through the sigwait below.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  HttpServer server([&](const HttpRequest& r) { return handle_router_request(router, r); });
  auto port = server.listen(opt.listen, opt.port);
  if (!port) {
    std::fprintf(stderr, "%s\n", port.error().c_str());
    return 1;
  }
  // Waits for one of the two signals and calls stop(), which ends the accept loop in serve().
  std::thread([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    server.stop();
  }).detach();
  std::printf("quenbrook-router: %zu nodes, %zu edges; listening on http://%s:%d\n", graph.value().node_count(),
              graph.value().edge_count(), opt.listen.c_str(), port.value());
  std::fflush(stdout);
  server.serve();
  // A trip still being computed holds the graph: leave without tearing it down.
  std::fflush(stdout);
  // _Exit runs no destructors or atexit handlers, so stdout is flushed by hand just before it.
  std::_Exit(0);
}
