// quenbrook-graph: builds a graph file from a saved Overpass answer and
// answers routes from one, for benchmarks and field support.
//   quenbrook-graph build ANSWER.json OUT.bin
//   quenbrook-graph route GRAPH.bin FROMLAT FROMLON TOLAT TOLON [BEARING]
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "routing/graph/routing_graph.h"

using namespace qb::routing;

namespace {

// Exit code 2 marks bad arguments, while 1 marks files or data that failed.
int usage() {
  std::fputs(
      "usage: quenbrook-graph build ANSWER.json OUT.bin\n"
      "       quenbrook-graph route GRAPH.bin FROMLAT FROMLON TOLAT TOLON [BEARING]\n",
      stderr);
  return 2;
}

std::optional<std::string> slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The whole file is read as raw bytes; nullopt only means it could not be opened.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::optional<double> number(const char* text) {
  std::string_view s(text);
  double v = 0;
  // The whole argument must parse, so "1.5x" or an empty argument is rejected.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

int build(const char* answer_path, const char* out_path) {
  auto answer = slurp(answer_path);
  if (!answer) {
    std::fprintf(stderr, "cannot read %s\n", answer_path);
    return 1;
  }
  auto data = OsmData::parse(*answer);
  if (!data) {
    std::fprintf(stderr, "Parse error: %s\n", data.error().c_str());
    return 1;
  }
  const RoutingGraph graph = RoutingGraph::build(data.value());
  auto bytes = RoutingGraph::serialize(graph);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().c_str());
    return 1;
  }
  // The output file is truncated, so an existing file is overwritten even when the build is
  // smaller.
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  if (!out.write(bytes.value().data(), static_cast<std::streamsize>(bytes.value().size()))) {
    std::fprintf(stderr, "cannot write %s\n", out_path);
    return 1;
  }
  // On success, one JSON line on stdout gives the counts and the file size.
  std::printf("{\"nodes\":%zu,\"edges\":%zu,\"file_bytes\":%zu}\n", graph.node_count(), graph.edge_count(),
              bytes.value().size());
  return 0;
}

int route(int argc, char** argv) {
  auto bytes = slurp(argv[2]);
  if (!bytes) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  // The order is from-lat, from-lon, to-lat, to-lon, matching the order the values are passed to
  // find_route.
  double coords[4];
  for (int i = 0; i < 4; ++i) {
    auto v = number(argv[3 + i]);
    if (!v) return usage();
    coords[i] = *v;
  }
  std::optional<double> bearing;
  // Only an eighth argument counts as a bearing, and one that does not parse is treated as a usage
  // error.
  if (argc == 8) {
    bearing = number(argv[7]);
    if (!bearing) return usage();
  }
  auto graph = RoutingGraph::deserialize(*bytes);
  if (!graph) {
    std::fprintf(stderr, "%s\n", graph.error().c_str());
    return 1;
  }
  auto path = find_route(graph.value(), coords[0], coords[1], coords[2], coords[3], bearing);
  if (!path) {
    std::fprintf(stderr, "%s\n", path.error().c_str());
    return 1;
  }
  std::cout << graph.value().synthesize_osrm_route(path.value()).dump() << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Each branch checks argc before reading argv, so route can index up to argv[6] or argv[7]
  // without further checks.
  if (argc == 4 && std::string_view(argv[1]) == "build") return build(argv[2], argv[3]);
  if ((argc == 7 || argc == 8) && std::string_view(argv[1]) == "route") return route(argc, argv);
  return usage();
}
