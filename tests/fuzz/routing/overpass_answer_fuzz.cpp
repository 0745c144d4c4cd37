// Overpass answers from outside: the reduction, the graph built from it, a
// search and the route answer never crash, and the graph file reads back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "routing/graph/routing_graph.h"

using namespace qb::routing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto osm = OsmData::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!osm) return 0;
  for (const OsmWay& w : osm.value().ways)
    if (w.highway.empty()) std::abort();
  const RoutingGraph graph = RoutingGraph::build(osm.value());
  auto bytes = RoutingGraph::serialize(graph);
  if (!bytes) std::abort();
  auto back = RoutingGraph::deserialize(bytes.value());
  if (!back || !(back.value() == graph)) std::abort();
  if (graph.node_count() > 0) {
    const auto last = graph.node_count() - 1;
    auto path = find_route(graph, graph.node_lat[0], graph.node_lon[0], graph.node_lat[last], graph.node_lon[last], 90.0);
    if (path) (void)graph.synthesize_osrm_route(path.value()).dump();
  }
  return 0;
}
