// The engine on real road networks: file determinism, optimal durations
// against an independent Dijkstra (Boost.Graph), and the shape of every answer.
#include <gtest/gtest.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <limits>
#include <random>

#include "routing/graph/geo.h"
#include "routing/graph/routing_graph.h"

using namespace qb::routing;
using nlohmann::json;

namespace {

// Fed to snap at the end so that a not-a-number latitude or longitude must follow the same rule as
// the full scan.
constexpr double kNaNPosition = std::numeric_limits<double>::quiet_NaN();

// Reads the whole file as bytes. A missing file gives an empty string, which
// DeterministicFileThatReadsBack refuses.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                         boost::property<boost::edge_weight_t, std::uint64_t>>;

// Every edge turned round, so one run from the goal gives every node's cost to it.
BoostGraph reversed(const RoutingGraph& g) {
  // vecS vertices are numbered 0 to n-1, so a Boost vertex index equals the node index, and
  // creating all n up front covers nodes with no edges.
  BoostGraph b(g.node_count());
  for (std::uint32_t u = 0; u < g.node_count(); ++u)
    for (const Edge& e : g.edges_of(u)) boost::add_edge(e.to, u, std::uint64_t{e.cost_ms}, b);
  return b;
}

std::vector<std::uint64_t> costs_to(const BoostGraph& rev, std::uint32_t goal) {
  std::vector<std::uint64_t> dist(boost::num_vertices(rev));
  // Unreached nodes keep kUnreached, the engine's own marker, so both sides can be compared
  // directly. Parallel edges need no care, since Dijkstra relaxes the cheapest.
  boost::dijkstra_shortest_paths(
      rev, goal,
      boost::distance_map(boost::make_iterator_property_map(dist.begin(), boost::get(boost::vertex_index, rev)))
          .distance_inf(kUnreached)
          .distance_zero(std::uint64_t{0}));
  return dist;
}

// The cheapest of parallel edges is what the search relaxes.
std::uint64_t path_cost(const RoutingGraph& g, const std::vector<std::uint32_t>& path) {
  std::uint64_t total = 0;
  // Sums, for each consecutive pair, the cheapest edge from path[k] to path[k+1].
  for (std::size_t k = 0; k + 1 < path.size(); ++k) {
    std::uint64_t best = kUnreached;
    for (const Edge& e : g.edges_of(path[k]))
      if (e.to == path[k + 1]) best = std::min<std::uint64_t>(best, e.cost_ms);
    total += best;
  }
  return total;
}

// The answer's own consistency: steps cover the path, sums add up, it ends in "arrive".
void expect_well_formed(const RoutingGraph& g, const std::vector<std::uint32_t>& path, const json& route) {
  const json& coords = route["geometry"]["coordinates"];
  // A path of fewer than two nodes must give the reduced object with empty coordinates and no
  // legs.
  if (path.size() < 2) {
    EXPECT_EQ(coords, json::array());
    EXPECT_EQ(route["legs"], json::array());
    return;
  }
  ASSERT_EQ(coords.size(), path.size());
  for (std::size_t i = 0; i < path.size(); ++i)
    EXPECT_EQ(coords[i], json::array({g.node_lon[path[i]], g.node_lat[path[i]]}));
  const json& steps = route["legs"][0]["steps"];
  ASSERT_GE(steps.size(), 2u);
  json joined = json::array();
  double distance = 0, duration = 0;
  // Rebuilds the route geometry from every step but arrive. The first step gives all its points,
  // and each later step must start where the joined line ends and adds only from its second point.
  for (std::size_t s = 0; s + 1 < steps.size(); ++s) {
    const json& c = steps[s]["geometry"]["coordinates"];
    ASSERT_GE(c.size(), 2u);
    if (s == 0) joined.push_back(c[0]);
    else EXPECT_EQ(c[0], joined.back());
    for (std::size_t i = 1; i < c.size(); ++i) joined.push_back(c[i]);
    EXPECT_EQ(steps[s]["maneuver"]["location"], c[0]);
    const json& type = steps[s]["maneuver"]["type"];
    if (s == 0) {
      EXPECT_EQ(type, "depart");
    } else {
      // A step after the first is one of the four inner kinds, and the kind
      // agrees with the names on either side of it.
      EXPECT_TRUE(type == "turn" || type == "new name" || type == "continue" || type == "roundabout") << type;
      // Continue needs the same name and ref with a non-empty name, and new name needs that not to
      // hold.
      const bool same_road = steps[s]["name"] == steps[s - 1]["name"] && steps[s]["ref"] == steps[s - 1]["ref"];
      if (type == "continue") {
        EXPECT_TRUE(same_road && steps[s]["name"] != "") << s;
      }
      if (type == "new name") {
        EXPECT_FALSE(same_road && steps[s]["name"] != "") << s;
      }
    }
    distance += steps[s]["distance"].get<double>();
    duration += steps[s]["duration"].get<double>();
  }
  EXPECT_EQ(joined, coords);
  EXPECT_EQ(steps.back()["maneuver"]["type"], "arrive");
  EXPECT_EQ(steps.back()["maneuver"]["location"], coords.back());
  // The totals are compared with a tolerance, since summing the steps may round differently from
  // the route's own sum.
  EXPECT_NEAR(route["distance"].get<double>(), distance, 1e-6);
  EXPECT_NEAR(route["duration"].get<double>(), duration, 1e-6);
  EXPECT_EQ(route["legs"][0]["distance"], route["distance"]);
}

// Each instance reads one fixture file named by the parameter.
class RoadNetwork : public ::testing::TestWithParam<const char*> {};

TEST_P(RoadNetwork, DeterministicFileThatReadsBack) {
  const std::string answer = read_file(GetParam());
  ASSERT_FALSE(answer.empty());
  auto data = OsmData::parse(answer);
  ASSERT_TRUE(data.ok()) << data.error();
  const RoutingGraph g = RoutingGraph::build(data.value());
  // A connected road network with mostly two-way roads has more directed edges than nodes.
  EXPECT_GT(g.edge_count(), g.node_count());
  auto first = RoutingGraph::serialize(g);
  // Parses and builds a second time from scratch, so equal bytes show that the output depends only
  // on the input.
  auto second = RoutingGraph::serialize(RoutingGraph::build(OsmData::parse(answer).value()));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value(), second.value());
  auto back = RoutingGraph::deserialize(first.value());
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(back.value() == g);
}

// Compares A* against exact reversed-Dijkstra costs, over 20 goals with 20 starts each from a
// fixed seed.
TEST_P(RoadNetwork, OptimalWhereverTheEstimateIsAdmissible) {
  auto data = OsmData::parse(read_file(GetParam()));
  ASSERT_TRUE(data.ok());
  const RoutingGraph g = RoutingGraph::build(data.value());
  const BoostGraph rev = reversed(g);
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<std::uint32_t> pick(0, static_cast<std::uint32_t>(g.node_count() - 1));
  int compared = 0, reachable = 0;
  for (int goals = 0; goals < 20; ++goals) {
    const std::uint32_t goal = pick(rng);
    const auto dist = costs_to(rev, goal);
    // Admissible for this goal: the estimate never exceeds the true remaining cost.
    bool admissible = true;
    // If the estimate overshoots the true cost at any reachable node, the search may miss the
    // optimum for this goal, so only a lower bound is checked below.
    for (std::uint32_t v = 0; v < g.node_count() && admissible; ++v)
      if (dist[v] != kUnreached && g.heuristic(v, goal) > dist[v]) admissible = false;
    for (int k = 0; k < 20; ++k) {
      const std::uint32_t start = pick(rng);
      auto path = g.route_with_constraints(start, goal, {});
      // A path must exist exactly when Dijkstra reached the start.
      ASSERT_EQ(path.has_value(), dist[start] != kUnreached) << start << " → " << goal;
      if (!path) continue;
      ++reachable;
      ASSERT_EQ(path->front(), start);
      ASSERT_EQ(path->back(), goal);
      const std::uint64_t cost = path_cost(g, *path);
      EXPECT_GE(cost, dist[start]);
      if (admissible) {
        EXPECT_EQ(cost, dist[start]) << start << " → " << goal;
        ++compared;
      }
      expect_well_formed(g, *path, g.synthesize_osrm_route(*path));
    }
  }
  // The counts guard against fixtures or seeds where most queries are unreachable or inadmissible
  // and would prove little.
  EXPECT_GT(reachable, 200);
  EXPECT_GT(compared, 100);
  RecordProperty("compared", compared);
}

TEST_P(RoadNetwork, AnswersFromPositionsAndHeadings) {
  auto data = OsmData::parse(read_file(GetParam()));
  ASSERT_TRUE(data.ok());
  const RoutingGraph g = RoutingGraph::build(data.value());
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, g.node_count() - 1);
  // Headings from -360 to 720 include values outside 0 to 360.
  std::uniform_real_distribution<double> heading(-360, 720);
  int found = 0;
  for (int k = 0; k < 60; ++k) {
    const std::size_t a = pick(rng), b = pick(rng);
    const double h = heading(rng);
    // The start is offset by 1e-5 degrees from node a and must snap to whatever snap picks, while
    // the goal is node b itself.
    auto path = find_route(g, g.node_lat[a] + 1e-5, g.node_lon[a] - 1e-5, g.node_lat[b], g.node_lon[b], h);
    if (!path) {
      EXPECT_EQ(path.error(), "No route found between the two points");
      continue;
    }
    ++found;
    EXPECT_EQ(path.value().front(), g.snap(g.node_lat[a] + 1e-5, g.node_lon[a] - 1e-5));
    expect_well_formed(g, path.value(), g.synthesize_osrm_route(path.value()));
  }
  EXPECT_GT(found, 30);
}

// Random positions over and around the network, positions exactly halfway
// between two nodes (a shared edge's ends and arbitrary pairs), and the nodes
// themselves: the index must pick what measuring every node picks.
TEST_P(RoadNetwork, IndexedSnapEqualsTheFullScan) {
  auto data = OsmData::parse(read_file(GetParam()));
  ASSERT_TRUE(data.ok());
  const RoutingGraph g = RoutingGraph::build(data.value());
  ASSERT_TRUE(g.indexed());
  const auto [lat_lo, lat_hi] = std::minmax_element(g.node_lat.begin(), g.node_lat.end());
  const auto [lon_lo, lon_hi] = std::minmax_element(g.node_lon.begin(), g.node_lon.end());
  // A margin of 5% of the span on each side places some random positions outside the network's
  // bounding box.
  const double margin_lat = (*lat_hi - *lat_lo) * 0.05, margin_lon = (*lon_hi - *lon_lo) * 0.05;
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> lat(*lat_lo - margin_lat, *lat_hi + margin_lat);
  std::uniform_real_distribution<double> lon(*lon_lo - margin_lon, *lon_hi + margin_lon);
  std::uniform_int_distribution<std::uint32_t> node(0, static_cast<std::uint32_t>(g.node_count() - 1));
  std::uniform_int_distribution<std::size_t> edge(0, g.edge_count() - 1);
  int mismatches = 0, ties = 0;
  for (int k = 0; k < 10000; ++k) {
    double la = 0, lo = 0;
    std::uint32_t pair_a = 0, pair_b = 0;
    // Cycles through four kinds of position: a random point, the midpoint of an edge, the midpoint
    // of two arbitrary nodes, and a node itself.
    switch (k % 4) {
      case 0: la = lat(rng), lo = lon(rng); break;
      case 1: {  // the middle of a road segment: equally far from both ends
        const std::size_t e = edge(rng);
        // edge_begin holds each node's first edge offset, so the source is the last node whose
        // offset is at most e. For example, with {0, 2, 2, 5} and e = 3, upper_bound stops at the
        // 5, and one back gives node 2.
        const auto from = static_cast<std::uint32_t>(
            std::upper_bound(g.edge_begin.begin(), g.edge_begin.end(), e) - g.edge_begin.begin() - 1);
        const std::uint32_t to = g.edges[e].to;
        la = (g.node_lat[from] + g.node_lat[to]) / 2, lo = (g.node_lon[from] + g.node_lon[to]) / 2;
        pair_a = from, pair_b = to;
        break;
      }
      case 2: {
        const std::uint32_t a = node(rng), b = node(rng);
        la = (g.node_lat[a] + g.node_lat[b]) / 2, lo = (g.node_lon[a] + g.node_lon[b]) / 2;
        pair_a = a, pair_b = b;
        break;
      }
      default: {
        const std::uint32_t a = node(rng);
        la = g.node_lat[a], lo = g.node_lon[a];
      }
    }
    const std::uint32_t want = g.snap_by_scan(la, lo);
    const std::uint32_t got = g.snap(la, lo);
    // Every mismatch is counted, but only the first five are reported in full.
    if (got != want && ++mismatches <= 5) ADD_FAILURE() << std::setprecision(17) << la << "," << lo << ": " << got << " vs " << want;
    // An exact tie between the pair's ends, settled by the lower index.
    if (pair_a != pair_b && (want == pair_a || want == pair_b) &&
        engine_distance_m(la, lo, g.node_lat[pair_a], g.node_lon[pair_a]) ==
            engine_distance_m(la, lo, g.node_lat[pair_b], g.node_lon[pair_b]))
      ++ties;
  }
  EXPECT_EQ(mismatches, 0);
  // ties is written to the test report as a property.
  EXPECT_GT(ties, 0);
  RecordProperty("ties", ties);
  // Far away, at the poles and not a number: the same rules.
  for (const auto& [la, lo] : std::vector<std::pair<double, double>>{
           {0, 0}, {-89.9, 100}, {90, 0}, {-90, 0}, {*lat_lo, *lon_lo + 200}, {kNaNPosition, 1}, {1, kNaNPosition}})
    EXPECT_EQ(g.snap(la, lo), g.snap_by_scan(la, lo)) << la << "," << lo;
}

// The search reads positions and cosines from its index; they give the
// engine distance bit for bit, for the node they claim to be.
TEST_P(RoadNetwork, IndexPlacesGiveTheSameDistances) {
  auto data = OsmData::parse(read_file(GetParam()));
  ASSERT_TRUE(data.ok());
  const RoutingGraph g = RoutingGraph::build(data.value());
  ASSERT_TRUE(g.indexed());
  std::mt19937 rng(5);
  std::uniform_int_distribution<std::uint32_t> node(0, static_cast<std::uint32_t>(g.node_count() - 1));
  // position_of maps a node to its slot in places. Recomputing the distance from the stored lat,
  // lon and cos_lat must reproduce engine_distance_m bit for bit, so memcmp also catches
  // differences that compare equal.
  for (int k = 0; k < 20000; ++k) {
    const std::uint32_t a = node(rng), b = node(rng);
    const NodeIndex::Place& pa = g.index.places[g.index.position_of[a]];
    const NodeIndex::Place& pb = g.index.places[g.index.position_of[b]];
    ASSERT_EQ(pa.node, a);
    const double want = engine_distance_m(g.node_lat[a], g.node_lon[a], g.node_lat[b], g.node_lon[b]);
    const double got = engine_distance_with_cos_m(pa.lat, pa.lon, pa.cos_lat, pb.lat, pb.lon, pb.cos_lat);
    ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << a << " " << b;
  }
}

// One search from a source gives the true cheapest cost to each target.
TEST_P(RoadNetwork, CostsFromOneSourceMatchDijkstra) {
  auto data = OsmData::parse(read_file(GetParam()));
  ASSERT_TRUE(data.ok());
  const RoutingGraph g = RoutingGraph::build(data.value());
  const BoostGraph rev = reversed(g);
  std::mt19937 rng(31);
  std::uniform_int_distribution<std::uint32_t> pick(0, static_cast<std::uint32_t>(g.node_count() - 1));
  int reached = 0;
  for (int round = 0; round < 5; ++round) {
    const std::uint32_t goal = pick(rng);
    const auto dist = costs_to(rev, goal);
    std::vector<std::uint32_t> sources;
    for (int k = 0; k < 30; ++k) sources.push_back(pick(rng));
    // The goal itself and a repeat of the first source are included among the sources.
    sources.push_back(goal);
    sources.push_back(sources.front());  // a repeat
    for (std::uint32_t s : sources) {
      // Three targets per source: the goal, an index one past the last node, and the source
      // itself.
      const std::uint32_t targets[] = {goal, static_cast<std::uint32_t>(g.node_count()), s};
      const auto costs = g.costs_from(s, targets);
      ASSERT_EQ(costs.size(), 3u);
      EXPECT_EQ(costs[0], dist[s]) << s << " → " << goal;
      // A target index outside the graph reads as unreached rather than failing.
      EXPECT_EQ(costs[1], kUnreached);
      // A source is its own target at zero cost.
      EXPECT_EQ(costs[2], 0u);
      if (dist[s] != kUnreached) ++reached;
    }
  }
  EXPECT_GT(reached, 20);
  // A source outside the graph also reports kUnreached for each of its targets.
  EXPECT_EQ(g.costs_from(static_cast<std::uint32_t>(g.node_count()), std::vector<std::uint32_t>{0}),
            std::vector<std::uint64_t>{kUnreached});
}

// The tiled network is andorra copied 2 × 2 and joined (tile-overpass.py), made at build time.
INSTANTIATE_TEST_SUITE_P(Fixtures, RoadNetwork,
                         ::testing::Values(QB_OSM_FIXTURES "/andorra.json", QB_OSM_FIXTURES "/monaco.json",
                                           QB_OSM_FIXTURES "/krems.json", QB_TILED_NETWORK));

}  // namespace
