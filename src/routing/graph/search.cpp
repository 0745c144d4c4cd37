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

// A neighbor counts as behind when its bearing lies within 60° of the reverse heading, which is a
// cone 120° wide.
constexpr double kBehindToleranceDeg = 60.0;

// Distance divided by kHeuristicSpeedMps gives seconds, and × 1000 gives ms, saturated into 64
// bits. For A* to return the fastest paths, this speed must be no slower than the speed any arc's
// cost_ms implies.
std::uint64_t estimate_ms(double distance_m) { return saturating_u64(distance_m / kHeuristicSpeedMps * 1000.0); }

}  // namespace

// The estimate in ms from node a to node b along the straight line, used as the A* goal estimate.
std::uint64_t RoutingGraph::heuristic(std::uint32_t a, std::uint32_t b) const {
  return estimate_ms(engine_distance_m(node_lat[a], node_lon[a], node_lat[b], node_lon[b]));
}

// Collects the neighbors of `start` that lie roughly opposite `heading_deg`. Example: heading 90
// gives the reverse 270. A neighbor at bearing 270 differs by 0 and is behind; one at bearing 200
// differs by 70 and stays allowed with the 60° tolerance.
std::vector<std::uint32_t> RoutingGraph::neighbors_against_heading(std::uint32_t start, double heading_deg,
                                                                   double tolerance_deg) const {
  std::vector<std::uint32_t> behind;
  // Also guards against an `edge_begin` too short to hold the end offset of `start`'s edges.
  if (start >= node_count() || start + 1 >= edge_begin.size()) return behind;
  double reverse = std::fmod(heading_deg + 180.0, 360.0);
  // fmod keeps the sign: a heading of -200 gives fmod(-20, 360) = -20, which becomes 340.
  if (reverse < 0) reverse += 360.0;
  for (const Edge& e : edges_of(start)) {
    const double beta = engine_bearing_deg(node_lat[start], node_lon[start], node_lat[e.to], node_lon[e.to]);
    if (std::fabs(normalize_angle_deg(reverse - beta)) <= tolerance_deg) behind.push_back(e.to);
  }
  return behind;
}

namespace {

// A* over the index's positions. Keys tie-break on node index, so the order
// of expansion, and with it every answer, is that of a search over node
// indexes. `excluded` holds positions.
std::optional<std::vector<std::uint32_t>> a_star(const NodeIndex& ix, std::uint32_t start, std::uint32_t goal,
                                                 const std::vector<std::uint32_t>& excluded) {
  // The scratch space is sized by index positions, and its generation is advanced, so records from
  // an earlier search read as unseen.
  SearchSpace& space = SearchSpace::for_this_thread(ix.places.size());
  const NodeIndex::Place* places = ix.places.data();
  const NodeIndex::Arc* arcs = ix.arcs.data();
  const std::uint64_t* first = ix.first_arc.data();
  // The goal's place is copied once, and every estimate is measured to it.
  const NodeIndex::Place g = places[goal];
  // Each position's estimate is worked out once per search, when first reached.
  auto reach = [&](std::uint32_t p) -> SearchSpace::Node& {
    SearchSpace::Node& s = space.node(p);
    if (!space.seen(s)) {
      space.mark(s);
      const NodeIndex::Place& at = places[p];
      s.cost = kUnreached;
      s.pred = kNoNode;
      s.node = at.node;
      s.estimate = static_cast<std::uint32_t>(
          estimate_ms(engine_distance_with_cos_m(at.lat, at.lon, at.cos_lat, g.lat, g.lon, g.cos_lat)));
    }
    return s;
  };
  SearchSpace::Node& s0 = reach(start);
  s0.cost = 0;
  // The start enters with the key cost 0 + estimate, and its node index breaks ties.
  space.push(s0.estimate, s0.node, start);
  while (!space.heap_empty()) {
    const SearchSpace::Entry top = space.pop();
    const std::uint32_t u = top.position;
    // The first pop of the goal ends the search. The path is rebuilt by following `pred` positions
    // back to the start and translating each position into its node index.
    if (u == goal) {
      std::vector<std::uint32_t> path{places[goal].node};
      std::uint32_t at = goal;
      while (at != start) {
        at = space.node(at).pred;
        if (at == kNoNode) return std::nullopt;
        path.push_back(places[at].node);
      }
      std::reverse(path.begin(), path.end());
      return path;
    }
    const SearchSpace::Node& su = space.node(u);
    // An entry left behind by a later improvement: expanding it again would
    // change nothing. No closed set: a node whose cost improves after its
    // expansion is expanded again.
    if (top.key > saturating_add(su.cost, su.estimate)) continue;
    const std::uint64_t cost_u = su.cost;
    // Excluded arcs are skipped only when leaving the start itself; later visits to those
    // neighbors through other arcs stay allowed.
    const bool at_start = u == start && !excluded.empty();
    for (const NodeIndex::Arc* a = arcs + first[u]; a != arcs + first[u + 1]; ++a) {
      if (at_start && std::find(excluded.begin(), excluded.end(), a->to) != excluded.end()) continue;
      // The addition saturates, so costs near the 64-bit limit cannot wrap around to small values.
      const std::uint64_t cost = saturating_add(cost_u, a->cost_ms);
      SearchSpace::Node& sv = reach(a->to);
      if (cost < sv.cost) {
        sv.cost = cost;
        // `pred` holds a position, not a node index; the path rebuild translates it.
        sv.pred = u;
        space.push(saturating_add(cost, sv.estimate), sv.node, a->to);
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// Start and goal must be valid node indexes. Excluded ids outside the graph are dropped silently.
// The returned path lists node indexes from start to goal.
std::optional<std::vector<std::uint32_t>> RoutingGraph::route_with_constraints(
    std::uint32_t start, std::uint32_t goal, const std::vector<std::uint32_t>& excluded) const {
  const std::size_t n = node_lat.size();
  if (start >= n || goal >= n) return std::nullopt;
  NodeIndex built;
  // When the graph has no index, one is built into `built`, which lives to the end of this call so
  // that the reference stays valid through the search.
  const NodeIndex& ix = indexed() ? index : (built = NodeIndex::of(*this));
  std::vector<std::uint32_t> excluded_positions;
  for (std::uint32_t v : excluded)
    if (v < n) excluded_positions.push_back(ix.position_of[v]);
  return a_star(ix, ix.position_of[start], ix.position_of[goal], excluded_positions);
}

// A Dijkstra search from `source` that stops once every distinct valid target is settled. `out[i]`
// is the cost to targets[i], or kUnreached for targets outside the graph or with no road to them.
std::vector<std::uint64_t> RoutingGraph::costs_from(std::uint32_t source, std::span<const std::uint32_t> targets) const {
  std::vector<std::uint64_t> out(targets.size(), kUnreached);
  const std::size_t n = node_lat.size();
  if (source >= n) return out;
  NodeIndex built;
  const NodeIndex& ix = indexed() ? index : (built = NodeIndex::of(*this));
  SearchSpace& space = SearchSpace::for_this_thread(n);
  // `estimate` counts how often a position is asked for; `pred == itself` marks it settled.
  std::size_t wanted = 0;
  auto reach = [&](std::uint32_t p) -> SearchSpace::Node& {
    SearchSpace::Node& s = space.node(p);
    if (!space.seen(s)) {
      space.mark(s);
      s.cost = kUnreached;
      s.pred = kNoNode;
      s.estimate = 0;
      s.node = p;
    }
    return s;
  };
  for (std::uint32_t t : targets)
    if (t < n && reach(ix.position_of[t]).estimate++ == 0) ++wanted;
  const std::uint32_t from = ix.position_of[source];
  reach(from).cost = 0;
  // The position doubles as the tie-break key, so equal costs settle in ascending position order.
  space.push(0, from, from);
  while (wanted > 0 && !space.heap_empty()) {
    const SearchSpace::Entry top = space.pop();
    const std::uint32_t u = top.position;
    SearchSpace::Node& su = space.node(u);
    if (top.key > su.cost || su.pred == u) continue;  // stale, or settled already
    su.pred = u;
    // A target is settled only once, so each distinct target lowers `wanted` exactly once.
    if (su.estimate > 0) --wanted;
    for (std::uint64_t k = ix.first_arc[u]; k < ix.first_arc[u + 1]; ++k) {
      const NodeIndex::Arc a = ix.arcs[k];
      // A fresh entry's key equals `su.cost`, so `top.key` is the settled cost.
      const std::uint64_t cost = saturating_add(top.key, a.cost_ms);
      SearchSpace::Node& sv = reach(a.to);
      if (cost < sv.cost) {
        sv.cost = cost;
        // `pred` is left untouched here, so a reached but unsettled position keeps kNoNode and is
        // not taken for settled.
        space.push(cost, a.to, a.to);
      }
    }
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (targets[i] >= n) continue;
    const std::uint32_t p = ix.position_of[targets[i]];
    const SearchSpace::Node& s = space.node(p);
    // Only settled targets report a cost. When the source is itself a target, it is settled first,
    // with cost 0.
    if (space.seen(s) && s.pred == p) out[i] = s.cost;
  }
  return out;
}

// Uses the index's grid when there is one and it finds a node; otherwise it falls back to scanning
// every node.
std::uint32_t RoutingGraph::snap(double lat, double lon) const {
  std::uint32_t best = 0;
  if (indexed() && index.grid.nearest(lat, lon, node_lat, node_lon, index.cos_lat, best)) return best;
  return snap_by_scan(lat, lon);
}

// On ties, the strict comparison keeps the lower index. On an empty graph the result is 0, which
// is why find_route checks for nodes first.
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

// A bearing that is absent, NaN or infinite applies no constraint.
Result<std::vector<std::uint32_t>> find_route(const RoutingGraph& graph, double from_lat, double from_lon,
                                              double to_lat, double to_lon, std::optional<double> from_bearing_deg) {
  if (graph.node_lat.empty()) return Failure{"Graph has no nodes"};
  const std::uint32_t start = graph.snap(from_lat, from_lon);
  const std::uint32_t goal = graph.snap(to_lat, to_lon);
  std::vector<std::uint32_t> excluded;
  // Neighbors behind the start's heading are excluded for the first step, so the route does not
  // begin with a U-turn.
  if (from_bearing_deg && std::isfinite(*from_bearing_deg))
    excluded = graph.neighbors_against_heading(start, *from_bearing_deg, kBehindToleranceDeg);
  auto path = graph.route_with_constraints(start, goal, excluded);
  // When every way forward is blocked (a dead end), turning round is allowed.
  if (!path && !excluded.empty()) path = graph.route_with_constraints(start, goal, {});
  // Without a bearing, this is the only search. With one, it is reached only when the
  // unconstrained retry failed too.
  if (!path) return Failure{"No route found between the two points"};
  return std::move(*path);
}

}  // namespace qb::routing
