#pragma once
// The road graph of one route: node coordinates, directed edges weighted by
// travel time, and one shared table of road texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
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

struct RoutingGraph {
  std::vector<double> node_lat;
  std::vector<double> node_lon;
  std::vector<std::vector<Edge>> adjacency;
  std::vector<std::string> strings{""};  // entry 0 is the empty text

  static RoutingGraph build(const OsmData& data);
  static Result<std::string> serialize(const RoutingGraph& graph);
  static Result<RoutingGraph> deserialize(std::string_view bytes);

  std::size_t node_count() const { return node_lat.size(); }
  std::size_t edge_count() const;

  // Estimated travel time in ms from node a to node b.
  std::uint64_t heuristic(std::uint32_t a, std::uint32_t b) const;

  // Targets of start's edges that leave within `tolerance_deg` of straight
  // behind `heading_deg`, in adjacency order (repeats kept).
  std::vector<std::uint32_t> neighbors_against_heading(std::uint32_t start, double heading_deg,
                                                       double tolerance_deg) const;

  // A* from start to goal; `excluded` nodes may not be the path's second node.
  std::optional<std::vector<std::uint32_t>> route_with_constraints(std::uint32_t start, std::uint32_t goal,
                                                                   const std::vector<std::uint32_t>& excluded) const;

  // The node nearest to a position (lower index on ties); the graph must have nodes.
  std::uint32_t snap(double lat, double lon) const;

  // The route object in the OSRM route format for a node path.
  nlohmann::json synthesize_osrm_route(const std::vector<std::uint32_t>& path) const;

  bool operator==(const RoutingGraph&) const = default;
};

// Snapping, heading constraint and the relaxed retry: the node path between
// two positions, or "Graph has no nodes" / "No route found between the two points".
Result<std::vector<std::uint32_t>> find_route(const RoutingGraph& graph, double from_lat, double from_lon,
                                              double to_lat, double to_lon, std::optional<double> from_bearing_deg);

}  // namespace qb::routing
