#pragma once
// The road graph of one route: node coordinates, directed edges weighted by
// travel time, and one shared table of road texts.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "routing/graph/node_grid.h"
#include "routing/osm/osm_data.h"

namespace qb::routing {

struct Edge {
  std::uint32_t to;
  std::uint32_t cost_ms;
  std::uint32_t name_id;
  std::uint32_t ref_id;
  std::uint32_t highway_id;
  std::uint32_t junction_id;
  bool operator==(const Edge&) const = default;
};

inline constexpr std::string_view kGraphMagic = "QBGRAPH2";
inline constexpr const char* kOlderGraphText =
    "Routing graph is from an older app version \xE2\x80\x94 please re-sync this route.";
inline constexpr std::uint32_t kNoNode = UINT32_MAX;
inline constexpr std::uint64_t kUnreached = UINT64_MAX;
// Fastest default road speed (65 mph) rounded up: keeps the estimate below the true time.
inline constexpr double kHeuristicSpeedMps = 29.06;

// Values derived from the graph for snapping and searching; rebuilt by
// RoutingGraph::index_nodes, never stored in the file. The search runs on
// its own copy of the graph with nodes renumbered by place ("positions"), so
// that neighbours on the ground are neighbours in memory; it still orders
// equal keys by node index.
struct NodeIndex {
  struct Place {
    double lat, lon, cos_lat;  // cos_lat = latitude_cos(lat)
    std::uint32_t node;
  };
  struct Arc {
    std::uint32_t to, cost_ms;  // `to` is a position
  };
  std::vector<double> cos_lat;               // by node
  std::vector<std::uint32_t> position_of;    // by node
  std::vector<Place> places;                 // by position
  std::vector<std::uint64_t> first_arc;      // by position, and one past the end
  std::vector<Arc> arcs;                     // each position's edges in list order
  NodeGrid grid;

  static NodeIndex of(const struct RoutingGraph& graph);
};

struct RoutingGraph {
  std::vector<double> node_lat;
  std::vector<double> node_lon;
  // Edges of node u: edges[edge_begin[u] .. edge_begin[u + 1]), in list order.
  std::vector<std::uint64_t> edge_begin{0};
  std::vector<Edge> edges;
  std::vector<std::string> strings{""};  // entry 0 is the empty text
  // Built by build() and deserialize(); a graph assembled by hand calls
  // index_nodes() after setting its nodes, or snaps by scanning.
  NodeIndex index;

  static RoutingGraph build(const OsmData& data);
  static Result<std::string> serialize(const RoutingGraph& graph);
  static Result<RoutingGraph> deserialize(std::string_view bytes);

  // A graph from per-node edge lists (tests and tools), indexed.
  static RoutingGraph from_lists(std::vector<double> lat, std::vector<double> lon,
                                 const std::vector<std::vector<Edge>>& lists, std::vector<std::string> strings = {""});

  void index_nodes();
  bool indexed() const { return index.places.size() == node_lat.size() && index.arcs.size() == edges.size(); }

  std::size_t node_count() const { return node_lat.size(); }
  std::size_t edge_count() const { return edges.size(); }
  std::span<const Edge> edges_of(std::uint32_t u) const {
    return {edges.data() + edge_begin[u], edges.data() + edge_begin[u + 1]};
  }

  // Estimated travel time in ms from node a to node b.
  std::uint64_t heuristic(std::uint32_t a, std::uint32_t b) const;

  // Targets of start's edges that leave within `tolerance_deg` of straight
  // behind `heading_deg`, in adjacency order (repeats kept).
  std::vector<std::uint32_t> neighbors_against_heading(std::uint32_t start, double heading_deg,
                                                       double tolerance_deg) const;

  // A* from start to goal; `excluded` nodes may not be the path's second node.
  // Reuses per-thread scratch space: no allocation the size of the graph per call.
  std::optional<std::vector<std::uint32_t>> route_with_constraints(std::uint32_t start, std::uint32_t goal,
                                                                   const std::vector<std::uint32_t>& excluded) const;

  // The cheapest travel time in ms from `source` to each target (kUnreached
  // where none leads), by one Dijkstra search that stops once every target
  // is settled. Out-of-range nodes are unreached.
  std::vector<std::uint64_t> costs_from(std::uint32_t source, std::span<const std::uint32_t> targets) const;

  // The node nearest to a position (lower index on ties); the graph must have nodes.
  std::uint32_t snap(double lat, double lon) const;
  // The same answer by measuring every node: the reference the index must match.
  std::uint32_t snap_by_scan(double lat, double lon) const;

  // The route object in the OSRM route format for a node path.
  nlohmann::json synthesize_osrm_route(const std::vector<std::uint32_t>& path) const;

  // The stored content; the index follows from it.
  bool operator==(const RoutingGraph& o) const {
    return node_lat == o.node_lat && node_lon == o.node_lon && edge_begin == o.edge_begin && edges == o.edges &&
           strings == o.strings;
  }
};

// Snapping, heading constraint and the relaxed retry: the node path between
// two positions, or "Graph has no nodes" / "No route found between the two points".
Result<std::vector<std::uint32_t>> find_route(const RoutingGraph& graph, double from_lat, double from_lon,
                                              double to_lat, double to_lon, std::optional<double> from_bearing_deg);

}  // namespace qb::routing
