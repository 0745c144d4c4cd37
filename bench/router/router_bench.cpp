// quenbrook-router figures on one road network (an Overpass answer):
//   bench_router NETWORK.json latency [PAIRS]   route latency over HTTP beside the engine's own time
//   bench_router NETWORK.json trips             trip times for 25, 100 and 300 stops
//   bench_router NETWORK.json paths N           N route request paths, one a line (for wrk)
//   bench_router NETWORK.json area              the graph's bounding box in km²
// Points are road nodes that can all reach one another, chosen with a fixed seed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "routing/graph/geo.h"
#include "routing/router/cost_matrix.h"
#include "routing/router/router_http.h"
#include "routing/router/trip_order.h"

using namespace qb::routing;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Reads the whole Overpass answer and builds the graph; a parse error prints the path and message
// and exits with 1.
RoutingGraph load(const char* path) {
  std::ifstream in(path, std::ios::binary);
  auto data = OsmData::parse(std::string(std::istreambuf_iterator<char>(in), {}));
  if (!data) {
    std::fprintf(stderr, "%s: %s\n", path, data.error().c_str());
    std::exit(1);
  }
  return RoutingGraph::build(data.value());
}

// Nodes reachable from and to the node nearest the graph's middle.
std::vector<std::uint32_t> connected_core(const RoutingGraph& g) {
  const std::size_t n = g.node_count();
  // In-edge lists, so the backward flood can walk edges against their direction.
  std::vector<std::vector<std::uint32_t>> reverse(n);
  for (std::uint32_t u = 0; u < n; ++u)
    for (const Edge& e : g.edges_of(u)) reverse[e.to].push_back(u);
  const auto [s, no] = std::minmax_element(g.node_lat.begin(), g.node_lat.end());
  const auto [w, ea] = std::minmax_element(g.node_lon.begin(), g.node_lon.end());
  // The seed is the node snapped to the middle of the bounding box.
  const std::uint32_t seed = g.snap((*s + *no) / 2, (*w + *ea) / 2);
  // An iterative flood from the seed using a stack: next(u, visit) calls visit on each neighbour,
  // and seen marks each node at most once.
  auto reach = [&](auto next) {
    std::vector<bool> seen(n, false);
    std::vector<std::uint32_t> todo{seed};
    seen[seed] = true;
    while (!todo.empty()) {
      const std::uint32_t u = todo.back();
      todo.pop_back();
      next(u, [&](std::uint32_t v) {
        if (!seen[v]) seen[v] = true, todo.push_back(v);
      });
    }
    return seen;
  };
  const auto fwd = reach([&](std::uint32_t u, auto visit) {
    for (const Edge& e : g.edges_of(u)) visit(e.to);
  });
  const auto bwd = reach([&](std::uint32_t u, auto visit) {
    for (std::uint32_t v : reverse[u]) visit(v);
  });
  std::vector<std::uint32_t> core;
  for (std::uint32_t u = 0; u < n; ++u)
    if (fwd[u] && bwd[u]) core.push_back(u);
  return core;
}

std::string position(const RoutingGraph& g, std::uint32_t node) {
  char buf[64];
  // Longitude comes first, since route URLs take lon,lat.
  std::snprintf(buf, sizeof buf, "%.7f,%.7f", g.node_lon[node], g.node_lat[node]);
  return buf;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  // Nearest rank after rounding, at index round(p·(n−1)): 200 samples give index 100 at p=0.5 and
  // 197 at p=0.99.
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

// One keep-alive connection: sends a GET, reads one answer by its length.
class Client {
 public:
  // Connects to the loopback port. TCP_NODELAY keeps small requests from waiting on Nagle, and a
  // failed connect exits the process.
  explicit Client(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::exit(1);
  }
  ~Client() { ::close(fd_); }
  // Sends one request and returns headers plus body. Reading stops once the headers and
  // Content-Length bytes of body have arrived, which leaves the connection open for the next call.
  // Any send or receive failure exits the process.
  std::string get(const std::string& target) {
    const std::string req = "GET " + target + " HTTP/1.1\r\nHost: bench\r\n\r\n";
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE.
    if (::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) std::exit(1);
    std::string in;
    char buf[65536];
    std::size_t need = std::string::npos;
    while (need == std::string::npos || in.size() < need) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) std::exit(1);
      in.append(buf, static_cast<std::size_t>(n));
      const std::size_t end = in.find("\r\n\r\n");
      if (need == std::string::npos && end != std::string::npos) {
        const std::size_t at = in.find("Content-Length: ");
        // The headers end at end+4; for example, end 120 with Content-Length 500 gives need 624.
        // The header must be spelt exactly as searched.
        need = end + 4 + std::stoul(in.substr(at + 16));
      }
    }
    return in;
  }

 private:
  int fd_;
};

int latency(const RoutingGraph& g, std::size_t pairs) {
  const auto core = connected_core(g);
  std::mt19937 rng(42);
  std::uniform_int_distribution<std::size_t> pick(0, core.size() - 1);
  const std::string query = "?overview=full&geometries=geojson&steps=true";
  const OsrmRouter router(g, {});
  HttpServer server([&](const HttpRequest& r) { return handle_router_request(router, r); });
  // Port 0 lets the system pick a free port, and serve runs on its own thread.
  const int port = server.listen("127.0.0.1", 0).value();
  std::thread serving([&] { server.serve(); });
  Client client(port);

  std::vector<double> engine, engine_text, http;
  // The first 10 pairs are timed but not kept.
  for (std::size_t i = 0; i < pairs + 10; ++i) {
    const std::uint32_t a = core[pick(rng)], b = core[pick(rng)];
    const bool warm_up = i < 10;
    auto t0 = Clock::now();
    // engine_ms covers find_route and synthesis. engine_text_ms is taken from the same t0, so it
    // adds the JSON dump on top.
    auto path = find_route(g, g.node_lat[a], g.node_lon[a], g.node_lat[b], g.node_lon[b], std::nullopt);
    const auto route = g.synthesize_osrm_route(path.value());
    const double engine_ms = ms_since(t0);
    if (route.dump().empty()) return 1;
    const double engine_text_ms = ms_since(t0);
    t0 = Clock::now();
    // The same pair sent over HTTP, timed on the kept-alive connection.
    const std::string answer = client.get("/route/v1/driving/" + position(g, a) + ";" + position(g, b) + query);
    const double http_ms = ms_since(t0);
    if (answer.find("\"code\":\"Ok\"") == std::string::npos) {
      std::fprintf(stderr, "not Ok: %.300s\n", answer.c_str());
      return 1;
    }
    if (!warm_up) engine.push_back(engine_ms), engine_text.push_back(engine_text_ms), http.push_back(http_ms);
  }
  // stop lets serve return, so the serving thread can be joined.
  server.stop();
  serving.join();
  std::printf("route latency, %zu pairs, %zu nodes (ms)      p50      p99\n", pairs, g.node_count());
  std::printf("engine: find_route + synthesis          %8.2f %8.2f\n", percentile(engine, 0.5), percentile(engine, 0.99));
  std::printf("engine + the route as JSON text        %8.2f %8.2f\n", percentile(engine_text, 0.5),
              percentile(engine_text, 0.99));
  std::printf("quenbrook-router over HTTP (keep-alive) %8.2f %8.2f\n", percentile(http, 0.5), percentile(http, 0.99));
  // Each column is HTTP time over engine time at that percentile.
  std::printf("overhead ratio (target <= 1.2x)         %7.2fx %7.2fx\n", percentile(http, 0.5) / percentile(engine, 0.5),
              percentile(http, 0.99) / percentile(engine, 0.99));
  std::printf("ratio beside engine + JSON text         %7.2fx %7.2fx\n",
              percentile(http, 0.5) / percentile(engine_text, 0.5), percentile(http, 0.99) / percentile(engine_text, 0.99));
  return 0;
}

int trips(const RoutingGraph& g) {
  const auto core = connected_core(g);
  std::mt19937 rng(7);
  // hardware_concurrency may report 0, so at least one thread is used.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  const OsrmRouter router(g, {{2000, 500}, 1000, threads});
  std::printf("trip (source=first, destination=last, roundtrip=false), %u trip threads (ms)\n", threads);
  std::printf("%6s %16s %10s %10s %12s\n", "stops", "snap, 1 thread", "matrix", "order", "whole answer");
  // For each size, std::sample picks distinct core nodes in core order. shuffle then mixes them,
  // so the first and last stops are random.
  for (std::size_t stops : {25, 100, 300}) {
    std::vector<std::uint32_t> chosen;
    std::sample(core.begin(), core.end(), std::back_inserter(chosen), stops, rng);
    std::shuffle(chosen.begin(), chosen.end(), rng);
    std::string target = "/trip/v1/driving/";
    for (std::size_t i = 0; i < chosen.size(); ++i) target += (i ? ";" : "") + position(g, chosen[i]);
    target += "?source=first&destination=last&roundtrip=false&geometries=geojson";

    // The phases are timed one by one outside the router: snapping on one thread, the matrix on
    // all trip threads, then ordering. The whole answer below runs all of them again through the
    // router.
    auto t0 = Clock::now();
    std::vector<std::uint32_t> nodes;
    for (std::uint32_t c : chosen) nodes.push_back(g.snap(g.node_lat[c], g.node_lon[c]));
    const double snap_ms = ms_since(t0);
    t0 = Clock::now();
    const CostMatrix m = duration_matrix(g, nodes, threads);
    const double matrix_ms = ms_since(t0);
    t0 = Clock::now();
    const auto order = plan_trip(m, {false, true, true});
    const double order_ms = ms_since(t0);
    t0 = Clock::now();
    const OsrmAnswer a = router.answer(target);
    const double whole_ms = ms_since(t0);
    // Any code other than Ok prints the answer and ends with 1.
    if (a.body["code"] != "Ok") {
      std::fprintf(stderr, "%zu stops: %s\n", stops, a.body.dump().c_str());
      return 1;
    }
    std::printf("%6zu %16.1f %10.1f %10.1f %12.1f\n", stops, snap_ms, matrix_ms, order_ms, whole_ms);
  }
  return 0;
}

int paths(const RoutingGraph& g, std::size_t count) {
  const auto core = connected_core(g);
  // A fixed seed, so every call prints the same list.
  std::mt19937 rng(99);
  std::uniform_int_distribution<std::size_t> pick(0, core.size() - 1);
  for (std::size_t i = 0; i < count; ++i)
    std::printf("/route/v1/driving/%s;%s?overview=full&geometries=geojson&steps=true\n", position(g, core[pick(rng)]).c_str(),
                position(g, core[pick(rng)]).c_str());
  return 0;
}

int area(const RoutingGraph& g) {
  const auto [s, n] = std::minmax_element(g.node_lat.begin(), g.node_lat.end());
  const auto [w, e] = std::minmax_element(g.node_lon.begin(), g.node_lon.end());
  const double mid = (*s + *n) / 2;
  // Height is measured along the western edge from south to north, and width along the middle
  // latitude. For example, 10 km by 8 km prints 80.00.
  const double km2 = engine_distance_m(*s, *w, *n, *w) / 1000 * engine_distance_m(mid, *w, mid, *e) / 1000;
  std::printf("%.2f\n", km2);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: bench_router NETWORK.json latency [PAIRS] | trips | paths N | area\n", stderr);
    return 2;
  }
  const std::string mode = argv[2];
  // The graph is loaded before the mode is checked, so an unknown mode still loads it before
  // returning 2.
  const RoutingGraph g = load(argv[1]);
  // latency defaults to 200 pairs; paths needs N, or it falls through to 2.
  if (mode == "latency") return latency(g, argc > 3 ? std::stoul(argv[3]) : 200);
  if (mode == "trips") return trips(g);
  if (mode == "paths" && argc > 3) return paths(g, std::stoul(argv[3]));
  if (mode == "area") return area(g);
  return 2;
}
