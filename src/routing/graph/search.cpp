// Route search: snapping, the no-U-turn constraint at the start, A* and the
// one-to-many cost search.
#include <algorithm>
#include <cmath>
#include <limits>

#include "routing/graph/geo.h"
#include "routing/graph/routing_graph.h"
#include "routing/graph/search_space.h"

namespace qb::routing {

namespace {

constexpr double kBehindToleranceDeg = 60.0;

std::uint64_t estimate_ms(double distance_m) { return saturating_u64(distance_m / kHeuristicSpeedMps * 1000.0); }

}  // namespace

std::uint64_t RoutingGraph::heuristic(std::uint32_t a, std::uint32_t b) const {
  if (!indexed()) return estimate_ms(engine_distance_m(node_lat[a], node_lon[a], node_lat[b], node_lon[b]));
  const double* c = index.cos_lat.data();
  return estimate_ms(engine_distance_with_cos_m(node_lat[a], node_lon[a], c[a], node_lat[b], node_lon[b], c[b]));
}

std::vector<std::uint32_t> RoutingGraph::neighbors_against_heading(std::uint32_t start, double heading_deg,
                                                                   double tolerance_deg) const {
  std::vector<std::uint32_t> behind;
  if (start >= node_count() || start + 1 >= edge_begin.size()) return behind;
  double reverse = std::fmod(heading_deg + 180.0, 360.0);
  if (reverse < 0) reverse += 360.0;
  for (const Edge& e : edges_of(start)) {
    const double beta = engine_bearing_deg(node_lat[start], node_lon[start], node_lat[e.to], node_lon[e.to]);
    if (std::fabs(normalize_angle_deg(reverse - beta)) <= tolerance_deg) behind.push_back(e.to);
  }
  return behind;
}

std::optional<std::vector<std::uint32_t>> RoutingGraph::route_with_constraints(
    std::uint32_t start, std::uint32_t goal, const std::vector<std::uint32_t>& excluded) const {
  const std::size_t n = node_lat.size();
  if (start >= n || goal >= n) return std::nullopt;
  SearchSpace& space = SearchSpace::for_this_thread(n);
  const bool fast_estimate = indexed();
  const double goal_lat = node_lat[goal], goal_lon = node_lon[goal];
  const double goal_cos = fast_estimate ? index.cos_lat[goal] : 0.0;
  // Each node's estimate is worked out once per search, when first reached.
  auto reach = [&](std::uint32_t v) -> SearchSpace::Node& {
    SearchSpace::Node& s = space.node(v);
    if (!space.seen(s)) {
      space.mark(s);
      s.cost = kUnreached;
      s.pred = kNoNode;
      s.estimate = fast_estimate ? estimate_ms(engine_distance_with_cos_m(node_lat[v], node_lon[v], index.cos_lat[v],
                                                                          goal_lat, goal_lon, goal_cos))
                                 : heuristic(v, goal);
    }
    return s;
  };
  reach(start).cost = 0;
  space.push(space.node(start).estimate, start);
  while (!space.heap_empty()) {
    const auto [key, u] = space.pop();
    if (u == goal) {
      std::vector<std::uint32_t> path{goal};
      std::uint32_t at = goal;
      while (at != start) {
        at = space.node(at).pred;
        if (at == kNoNode) return std::nullopt;
        path.push_back(at);
      }
      std::reverse(path.begin(), path.end());
      return path;
    }
    const SearchSpace::Node& su = space.node(u);
    // An entry left behind by a later improvement: expanding it again would
    // change nothing. No closed set: a node whose cost improves after its
    // expansion is expanded again.
    if (key > saturating_add(su.cost, su.estimate)) continue;
    const std::uint64_t cost_u = su.cost;
    const bool at_start = u == start && !excluded.empty();
    const Edge* e = edges.data() + edge_begin[u];
    const Edge* end = edges.data() + edge_begin[u + 1];
    for (; e != end; ++e) {
      if (at_start && std::find(excluded.begin(), excluded.end(), e->to) != excluded.end()) continue;
      const std::uint64_t cost = saturating_add(cost_u, e->cost_ms);
      SearchSpace::Node& sv = reach(e->to);
      if (cost < sv.cost) {
        sv.cost = cost;
        sv.pred = u;
        space.push(saturating_add(cost, sv.estimate), e->to);
      }
    }
  }
  return std::nullopt;
}

std::vector<std::uint64_t> RoutingGraph::costs_from(std::uint32_t source, std::span<const std::uint32_t> targets) const {
  std::vector<std::uint64_t> out(targets.size(), kUnreached);
  const std::size_t n = node_lat.size();
  if (source >= n) return out;
  SearchSpace& space = SearchSpace::for_this_thread(n);
  // A target is "wanted" while unsettled; `estimate` counts how many times a node is asked for.
  std::size_t wanted = 0;
  auto reach = [&](std::uint32_t v) -> SearchSpace::Node& {
    SearchSpace::Node& s = space.node(v);
    if (!space.seen(s)) {
      space.mark(s);
      s.cost = kUnreached;
      s.pred = kNoNode;
      s.estimate = 0;
    }
    return s;
  };
  for (std::uint32_t t : targets)
    if (t < n && reach(t).estimate++ == 0) ++wanted;
  reach(source).cost = 0;
  space.push(0, source);
  while (wanted > 0 && !space.heap_empty()) {
    const auto [key, u] = space.pop();
    SearchSpace::Node& su = space.node(u);
    if (key > su.cost || su.pred == u) continue;  // stale, or settled already
    su.pred = u;                                  // settled: a node is never its own predecessor otherwise
    if (su.estimate > 0) --wanted;
    const Edge* e = edges.data() + edge_begin[u];
    const Edge* end = edges.data() + edge_begin[u + 1];
    for (; e != end; ++e) {
      const std::uint64_t cost = saturating_add(key, e->cost_ms);
      SearchSpace::Node& sv = reach(e->to);
      if (cost < sv.cost) {
        sv.cost = cost;
        space.push(cost, e->to);
      }
    }
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (targets[i] >= n) continue;
    const SearchSpace::Node& s = space.node(targets[i]);
    if (s.pred == targets[i]) out[i] = s.cost;
  }
  return out;
}

std::uint32_t RoutingGraph::snap(double lat, double lon) const {
  std::uint32_t best = 0;
  if (indexed() && index.grid.nearest(lat, lon, node_lat, node_lon, index.cos_lat, best)) return best;
  return snap_by_scan(lat, lon);
}

std::uint32_t RoutingGraph::snap_by_scan(double lat, double lon) const {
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
