// Route search: snapping, the no-U-turn constraint at the start, and A*.
#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

#include "routing/graph/geo.h"
#include "routing/graph/routing_graph.h"

namespace qb::routing {

namespace {
constexpr double kBehindToleranceDeg = 60.0;
}

std::uint64_t RoutingGraph::heuristic(std::uint32_t a, std::uint32_t b) const {
  const double d = engine_distance_m(node_lat[a], node_lon[a], node_lat[b], node_lon[b]);
  return saturating_u64(d / kHeuristicSpeedMps * 1000.0);
}

std::vector<std::uint32_t> RoutingGraph::neighbors_against_heading(std::uint32_t start, double heading_deg,
                                                                   double tolerance_deg) const {
  std::vector<std::uint32_t> behind;
  if (start >= adjacency.size()) return behind;
  double reverse = std::fmod(heading_deg + 180.0, 360.0);
  if (reverse < 0) reverse += 360.0;
  for (const Edge& e : adjacency[start]) {
    const double beta = engine_bearing_deg(node_lat[start], node_lon[start], node_lat[e.to], node_lon[e.to]);
    if (std::fabs(normalize_angle_deg(reverse - beta)) <= tolerance_deg) behind.push_back(e.to);
  }
  return behind;
}

std::optional<std::vector<std::uint32_t>> RoutingGraph::route_with_constraints(
    std::uint32_t start, std::uint32_t goal, const std::vector<std::uint32_t>& excluded) const {
  const std::size_t n = node_lat.size();
  if (start >= n || goal >= n) return std::nullopt;
  std::vector<std::uint64_t> g(n, kUnreached);
  std::vector<std::uint32_t> pred(n, kNoNode);
  // Min-queue on (key, node): equal keys settle in ascending node order.
  using Entry = std::pair<std::uint64_t, std::uint32_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
  g[start] = 0;
  open.emplace(heuristic(start, goal), start);
  while (!open.empty()) {
    const std::uint32_t u = open.top().second;
    open.pop();
    if (u == goal) {
      std::vector<std::uint32_t> path{goal};
      std::uint32_t at = goal;
      while (at != start) {
        at = pred[at];
        if (at == kNoNode) return std::nullopt;
        path.push_back(at);
      }
      std::reverse(path.begin(), path.end());
      return path;
    }
    if (g[u] == kUnreached) continue;
    // No closed set: a node popped again after its cost improved is expanded again.
    for (const Edge& e : adjacency[u]) {
      if (u == start && !excluded.empty() && std::find(excluded.begin(), excluded.end(), e.to) != excluded.end())
        continue;
      const std::uint64_t cost = saturating_add(g[u], e.cost_ms);
      if (cost < g[e.to]) {
        g[e.to] = cost;
        pred[e.to] = u;
        open.emplace(saturating_add(cost, heuristic(e.to, goal)), e.to);
      }
    }
  }
  return std::nullopt;
}

std::uint32_t RoutingGraph::snap(double lat, double lon) const {
  std::uint32_t best = 0;
  double best_d = std::numeric_limits<double>::max();
  for (std::size_t i = 0; i < node_lat.size(); ++i) {
    const double d = engine_distance_m(lat, lon, node_lat[i], node_lon[i]);
    if (d < best_d) {
      best_d = d;
      best = static_cast<std::uint32_t>(i);
    }
  }
  return best;
}

Result<std::vector<std::uint32_t>> find_route(const RoutingGraph& graph, double from_lat, double from_lon,
                                              double to_lat, double to_lon, std::optional<double> from_bearing_deg) {
  if (graph.node_lat.empty()) return Failure{"Graph has no nodes"};
  const std::uint32_t start = graph.snap(from_lat, from_lon);
  const std::uint32_t goal = graph.snap(to_lat, to_lon);
  std::vector<std::uint32_t> excluded;
  if (from_bearing_deg && std::isfinite(*from_bearing_deg))
    excluded = graph.neighbors_against_heading(start, *from_bearing_deg, kBehindToleranceDeg);
  auto path = graph.route_with_constraints(start, goal, excluded);
  // When every way forward is blocked (a dead end), turning round is allowed.
  if (!path && !excluded.empty()) path = graph.route_with_constraints(start, goal, {});
  if (!path) return Failure{"No route found between the two points"};
  return std::move(*path);
}

}  // namespace qb::routing
