// Offline routing engine figures on large road networks: answer → graph
// file throughput beside simdjson's raw parse, file size, load beside a
// plain read, warm route times beside Boost.Graph's A*, cold route time, the
// peak memory of each step (each step runs in a fresh process), and where a
// warm route's time goes.
//
//   bench_routing NETWORK.json… [--pairs N]  the table for each network
//   bench_routing --step STEP ARGS…          one step, one result line
#include <sys/resource.h>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "routing/commands/routing_commands.h"
#include "routing/graph/routing_graph.h"

using namespace qb::routing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The engine's own whole-file read.
std::string slurp(const std::string& path) {
  // Prints the message and exits with 1 when the file can't be read.
  auto bytes = read_whole_file(path);
  if (!bytes) {
    std::cerr << path << ": " << bytes.error() << '\n';
    std::exit(1);
  }
  return std::move(bytes).value();
}

double peak_mb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  // ru_maxrss is in kilobytes on Linux, so this gives MB. It is the process's peak so far, which
  // is why each step gets its own process.
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// Declared early because median_of uses it.
double percentile(std::vector<double> v, double p);

// The median of a few runs: the machine is shared, so single runs wander.
template <class F>
double median_of(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    f();
    times.push_back(seconds_since(t0));
  }
  return percentile(std::move(times), 0.5);
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  // The index is floor(p·n), clamped to the last element: 5 runs give index 2 at p=0.5, and 1000
  // samples give 990 at p=0.99.
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The same random node pairs in every step.
std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs_for(const RoutingGraph& g, int n) {
  // A fixed seed, so the route and boost steps, running in separate processes on the same graph
  // file, draw the same pairs. Pairs are any nodes, not only connected ones.
  std::mt19937 rng(4242);
  std::uniform_int_distribution<std::uint32_t> pick(0, static_cast<std::uint32_t>(g.node_count() - 1));
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (int i = 0; i < n; ++i) out.emplace_back(pick(rng), pick(rng));
  return out;
}

RoutingGraph load(const std::string& path) {
  // A deserialize failure prints the error and exits with 1.
  auto g = RoutingGraph::deserialize(slurp(path));
  if (!g) {
    std::cerr << g.error() << '\n';
    std::exit(1);
  }
  return std::move(g).value();
}

// --- steps -----------------------------------------------------------------

void step_raw(const std::string& answer_path) {
  // padded_string holds the bytes with the padding simdjson needs; it is made once, outside the
  // timed runs.
  const simdjson::padded_string json(slurp(answer_path));
  // A fresh parser per run, as the engine parses each download once.
  const double s = median_of(5, [&] {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(json).get(root) != simdjson::SUCCESS) std::exit(1);
    benchmark::DoNotOptimize(root);
  });
  std::printf("seconds=%.6f peak_mb=%.1f\n", s, peak_mb());
}

// The command's pipeline: answer → graph → file bytes. The peak is of the
// first run, before any timing run keeps a second copy of anything.
void step_build(const std::string& answer_path, const std::string& out_path) {
  const std::string answer = slurp(answer_path);
  std::size_t nodes = 0, edges = 0, file_bytes = 0;
  // One full pass. write is true only for the first pass, which leaves the file for the later
  // steps.
  auto run = [&](bool write) {
    auto data = OsmData::parse(answer);
    if (!data) std::exit(1);
    const RoutingGraph g = RoutingGraph::build(data.value());
    nodes = g.node_count();
    edges = g.edge_count();
    const std::string bytes = RoutingGraph::serialize(g).value();
    file_bytes = bytes.size();
    if (write) std::ofstream(out_path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  run(true);
  const double peak = peak_mb();
  const double s = median_of(3, [&] { run(false); });
  std::printf("seconds=%.6f nodes=%zu edges=%zu file_bytes=%zu answer_bytes=%zu peak_mb=%.1f\n", s, nodes, edges,
              file_bytes, answer.size(), peak);
}

void step_read(const std::string& graph_path) {
  // The plain-read reference for the load step.
  const double s = median_of(7, [&] { benchmark::DoNotOptimize(slurp(graph_path)); });
  std::printf("seconds=%.6f peak_mb=%.1f\n", s, peak_mb());
}

void step_load(const std::string& graph_path) {
  // Read plus deserialize, the figure compared against step_read.
  const double s = median_of(7, [&] { benchmark::DoNotOptimize(load(graph_path)); });
  std::printf("seconds=%.6f peak_mb=%.1f\n", s, peak_mb());
}

double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

// compute_local_route as the command runs it, from a store holding the file;
// then the same routes phase by phase.
void step_route(const std::string& graph_path, int n) {
  // A temporary store named by pid holds a symlink to the graph as 1.bin under kGraphFolder, and
  // app_data points the engine at that store. Every call below passes 1.
  const fs::path store = fs::temp_directory_path() / ("qb-bench-" + std::to_string(::getpid()));
  fs::create_directories(store / kGraphFolder);
  fs::create_symlink(fs::absolute(graph_path), store / kGraphFolder / "1.bin");
  RoutingEngine engine;
  engine.app_data = [store]() -> qb::Result<fs::path> { return store; };
  // A second copy of the graph, used for the pairs and the phase-by-phase timings.
  const RoutingGraph g = load(graph_path);
  const auto pairs = pairs_for(g, n);
  auto request = [&](std::size_t i) {
    // i wraps around the pairs, so the cold runs use pairs 0 to 2.
    const auto [a, b] = pairs[i % pairs.size()];
    return RouteRequest{g.node_lat[a], g.node_lon[a], g.node_lat[b], g.node_lon[b], std::nullopt};
  };
  std::vector<double> cold;
  for (int i = 0; i < 3; ++i) {
    // Emptying the cache each time makes every cold run load the file again.
    engine.cache.content.reset();
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(compute_local_route(engine, 1, request(static_cast<std::size_t>(i))));
    cold.push_back(seconds_since(t0));
  }
  std::vector<double> warm, search, snap, synth, whole_find;
  // The warm runs start with the cache filled by the last cold run.
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    auto t0 = Clock::now();
    auto r = compute_local_route(engine, 1, request(i));
    warm.push_back(seconds_since(t0));
    benchmark::DoNotOptimize(r);
  }
  // The same pairs again, split into snapping, unconstrained search and synthesis, each timed
  // alone.
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const RouteRequest q = request(i);
    auto t0 = Clock::now();
    const std::uint32_t s = g.snap(q.from_lat, q.from_lon), t = g.snap(q.to_lat, q.to_lon);
    snap.push_back(seconds_since(t0));
    t0 = Clock::now();
    auto path = g.route_with_constraints(s, t, {});
    search.push_back(seconds_since(t0));
    t0 = Clock::now();
    // When no path is found, a near-zero synthesis sample is still recorded.
    if (path) benchmark::DoNotOptimize(g.synthesize_osrm_route(*path));
    synth.push_back(seconds_since(t0));
  }
  fs::remove_all(store);
  // The time the phases don't account for. Medians don't add up exactly, so the difference is
  // clamped at 0; for example, warm 5.0, snap 0.4, search 3.2 and synth 0.9 leave 0.5.
  const double rest = std::max(0.0, median(warm) - median(snap) - median(search) - median(synth));
  std::printf("cold=%.6f warm_p50=%.6f warm_p99=%.6f search_p50=%.6f search_p99=%.6f snap_p50=%.6f synth_p50=%.6f "
              "rest_p50=%.6f peak_mb=%.1f\n",
              median(cold), median(warm), percentile(warm, 0.99), median(search), percentile(search, 0.99),
              median(snap), median(synth), rest, peak_mb());
}

using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                         boost::property<boost::edge_weight_t, std::uint64_t>>;

struct FoundGoal {};

struct StopAtGoal : boost::default_astar_visitor {
  std::uint32_t goal;
  explicit StopAtGoal(std::uint32_t g) : goal(g) {}
  template <class G>
  void examine_vertex(std::size_t u, const G&) {
    // Throwing is how the search ends once the goal is examined; the catch in step_boost swallows
    // the exception.
    if (u == goal) throw FoundGoal{};
  }
};

struct SameEstimate : boost::astar_heuristic<BoostGraph, std::uint64_t> {
  const RoutingGraph* g;
  std::uint32_t goal;
  SameEstimate(const RoutingGraph* graph, std::uint32_t t) : g(graph), goal(t) {}
  // Uses the engine's own heuristic, so both searches steer by the same estimate.
  std::uint64_t operator()(std::size_t v) const { return g->heuristic(static_cast<std::uint32_t>(v), goal); }
};

void step_boost(const std::string& graph_path, int n) {
  const RoutingGraph g = load(graph_path);
  BoostGraph b(g.node_count());
  for (std::uint32_t u = 0; u < g.node_count(); ++u)
    for (const Edge& e : g.edges_of(u)) boost::add_edge(u, e.to, std::uint64_t{e.cost_ms}, b);
  // The maps are allocated once and reused by every search.
  std::vector<std::size_t> pred(g.node_count());
  std::vector<std::uint64_t> dist(g.node_count()), rank(g.node_count());
  const auto index = boost::get(boost::vertex_index, b);
  std::vector<double> times;
  for (const auto& [a, c] : pairs_for(g, n)) {
    // Both ends are snapped the way the route step snaps them, so the searches run between the
    // same nodes.
    const std::uint32_t s = g.snap(g.node_lat[a], g.node_lon[a]), t = g.snap(g.node_lat[c], g.node_lon[c]);
    auto t0 = Clock::now();
    // astar_search sets up its per-node maps itself, as our search allocates its own.
    try {
      boost::astar_search(b, s, SameEstimate(&g, t),
                          boost::visitor(StopAtGoal(t))
                              .predecessor_map(boost::make_iterator_property_map(pred.begin(), index))
                              .distance_map(boost::make_iterator_property_map(dist.begin(), index))
                              .rank_map(boost::make_iterator_property_map(rank.begin(), index))
                              .distance_inf(kUnreached)
                              .distance_zero(std::uint64_t{0}));
    } catch (const FoundGoal&) {
    }
    times.push_back(seconds_since(t0));
  }
  std::printf("p50=%.6f p99=%.6f peak_mb=%.1f\n", percentile(times, 0.5), percentile(times, 0.99), peak_mb());
}

// --- the table -------------------------------------------------------------

std::map<std::string, double> run_step(const std::string& self, const std::string& args) {
  // Runs this binary again with --step through the shell, so each step starts in a fresh process
  // and its peak_mb is its own. Paths are single-quoted for the shell.
  const std::string cmd = "'" + self + "' --step " + args;
  FILE* p = ::popen(cmd.c_str(), "r");
  std::map<std::string, double> out;
  // A failed popen gives an empty map, and each value looked up later through operator[] then
  // reads as 0.
  if (p == nullptr) return out;
  char line[1024];
  std::string text;
  while (std::fgets(line, sizeof line, p) != nullptr) text += line;
  // A step that exits non-zero ends the whole run.
  if (::pclose(p) != 0) {
    std::cerr << "step failed: " << cmd << '\n';
    std::exit(1);
  }
  std::istringstream in(text);
  std::string kv;
  // Reads whitespace-separated key=value tokens; a token without '=' is skipped.
  while (in >> kv) {
    auto eq = kv.find('=');
    if (eq != std::string::npos) out[kv.substr(0, eq)] = std::stod(kv.substr(eq + 1));
  }
  return out;
}

int table(const std::string& self, const std::string& answer, int pairs) {
  // The build step writes the graph here, the later steps read it, and it is removed after the
  // last step.
  const std::string graph = (fs::temp_directory_path() / ("qb-bench-" + std::to_string(::getpid()) + ".bin")).string();
  auto raw = run_step(self, "raw '" + answer + "'");
  auto build = run_step(self, "build '" + answer + "' '" + graph + "'");
  auto read = run_step(self, "read '" + graph + "'");
  auto ld = run_step(self, "load '" + graph + "'");
  auto route = run_step(self, "route '" + graph + "' " + std::to_string(pairs));
  auto astar = run_step(self, "boost '" + graph + "' " + std::to_string(pairs));
  fs::remove(graph);

  // Answer size in MB of 10^6 bytes, used for both throughput columns.
  const double mb = build["answer_bytes"] / 1e6;
  const double ms = 1000.0;
  std::printf("\nnetwork: %s (%.0f nodes, %.0f edges, %.1f MB answer, %.1f MB graph file), %d random pairs\n\n",
              fs::path(answer).filename().c_str(), build["nodes"], build["edges"], mb, build["file_bytes"] / 1e6, pairs);
  std::printf("| figure | engine | reference | ratio | goal |\n|---|---|---|---|---|\n");
  std::printf("| warm compute_local_route p50 | %.2f ms | | | ≤ 8 ms (4×4), ≤ 30 ms (8×8) |\n", route["warm_p50"] * ms);
  std::printf("| warm compute_local_route p99 | %.2f ms | | | ≤ 25 ms (4×4) |\n", route["warm_p99"] * ms);
  std::printf("| search only p50 | %.2f ms | Boost astar_search %.2f ms | %.2f | ≤ 0.25 |\n", route["search_p50"] * ms,
              astar["p50"] * ms, route["search_p50"] / astar["p50"]);
  std::printf("| search only p99 | %.2f ms | Boost astar_search %.2f ms | %.2f | |\n", route["search_p99"] * ms,
              astar["p99"] * ms, route["search_p99"] / astar["p99"]);
  std::printf("| load (read + decode + index) | %.1f ms | plain read %.1f ms | %.2f | ≤ 2 |\n", ld["seconds"] * ms,
              read["seconds"] * ms, ld["seconds"] / read["seconds"]);
  // The ratio is raw time over build time, which equals build throughput over simdjson's. For
  // example, 0.5 s and 1.0 s give 0.50.
  std::printf("| answer → graph file | %.1f MB/s | simdjson DOM parse %.1f MB/s | %.2f | ≥ 0.6 |\n", mb / build["seconds"],
              mb / raw["seconds"], raw["seconds"] / build["seconds"]);
  std::printf("| build peak memory | %.0f MB | answer %.1f MB (simdjson parse peak %.0f MB) | %.2f | ≤ 2.5 |\n",
              build["peak_mb"], mb, raw["peak_mb"], build["peak_mb"] / mb);
  std::printf("| cold (load + route) | %.1f ms | | | ≤ 150 ms (8×8) |\n", route["cold"] * ms);
  std::printf("| peak memory: load / warm routes / Boost | %.0f / %.0f / %.0f MB | | | |\n", ld["peak_mb"],
              route["peak_mb"], astar["peak_mb"]);
  const double total = route["warm_p50"];
  // Shares are of the warm median; the phase medians need not add up, so the shares need not sum
  // to 100.
  auto share = [&](const char* key) { return 100.0 * route[key] / total; };
  std::printf("\nwhere a warm route's time goes (medians of each phase over the same pairs):\n"
              "  snapping both ends %.3f ms (%.0f%%), search %.3f ms (%.0f%%), OSRM answer synthesis %.3f ms (%.0f%%),\n"
              "  rest (JSON conversion of the answer, lock, cache check) %.3f ms (%.0f%%)\n",
              route["snap_p50"] * ms, share("snap_p50"), route["search_p50"] * ms, share("search_p50"),
              route["synth_p50"] * ms, share("synth_p50"), route["rest_p50"] * ms, share("rest_p50"));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Step mode: argv[3] is the input path, and an unknown step or a wrong argument count returns 2.
  if (argc >= 4 && std::string_view(argv[1]) == "--step") {
    const std::string_view step = argv[2];
    if (step == "raw") step_raw(argv[3]);
    else if (step == "build" && argc == 5) step_build(argv[3], argv[4]);
    else if (step == "read") step_read(argv[3]);
    else if (step == "load") step_load(argv[3]);
    else if (step == "route" && argc == 5) step_route(argv[3], std::atoi(argv[4]));
    else if (step == "boost" && argc == 5) step_boost(argv[3], std::atoi(argv[4]));
    else return 2;
    return 0;
  }
  std::vector<std::string> networks;
  int pairs = 1000;
  for (int i = 1; i < argc; ++i) {
    // --pairs N may appear anywhere; every other argument is a network file.
    if (std::string_view(argv[i]) == "--pairs" && i + 1 < argc) pairs = std::atoi(argv[++i]);
    else networks.emplace_back(argv[i]);
  }
  if (networks.empty() || pairs <= 0) {
    std::fputs("usage: bench_routing NETWORK.json… [--pairs N]\n", stderr);
    return 2;
  }
  // The absolute path of this binary, read through Linux's /proc, so run_step can start it again.
  const std::string self = fs::canonical("/proc/self/exe").string();
  std::printf("Offline routing engine; every figure beside its reference measured in this run.\n");
  // One table per network, each with its own graph file and step processes.
  for (const auto& network : networks) table(self, network, pairs);
  return 0;
}
