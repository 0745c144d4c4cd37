// The engine on real road networks: file determinism, optimal durations
// against an independent Dijkstra (Boost.Graph), and the shape of every answer.
#include <gtest/gtest.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>

#include "routing/graph/routing_graph.h"

using namespace qb::routing;
using nlohmann::json;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                         boost::property<boost::edge_weight_t, std::uint64_t>>;

// Every edge turned round, so one run from the goal gives every node's cost to it.
BoostGraph reversed(const RoutingGraph& g) {
  BoostGraph b(g.node_count());
  for (std::uint32_t u = 0; u < g.node_count(); ++u)
    for (const Edge& e : g.adjacency[u]) boost::add_edge(e.to, u, std::uint64_t{e.cost_ms}, b);
  return b;
}

std::vector<std::uint64_t> costs_to(const BoostGraph& rev, std::uint32_t goal) {
  std::vector<std::uint64_t> dist(boost::num_vertices(rev));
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
  for (std::size_t k = 0; k + 1 < path.size(); ++k) {
    std::uint64_t best = kUnreached;
    for (const Edge& e : g.adjacency[path[k]])
      if (e.to == path[k + 1]) best = std::min<std::uint64_t>(best, e.cost_ms);
    total += best;
  }
  return total;
}

// The answer's own consistency: steps cover the path, sums add up, it ends in "arrive".
void expect_well_formed(const RoutingGraph& g, const std::vector<std::uint32_t>& path, const json& route) {
  const json& coords = route["geometry"]["coordinates"];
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
  for (std::size_t s = 0; s + 1 < steps.size(); ++s) {
    const json& c = steps[s]["geometry"]["coordinates"];
    ASSERT_GE(c.size(), 2u);
    if (s == 0) joined.push_back(c[0]);
    else EXPECT_EQ(c[0], joined.back());
    for (std::size_t i = 1; i < c.size(); ++i) joined.push_back(c[i]);
    EXPECT_EQ(steps[s]["maneuver"]["location"], c[0]);
    EXPECT_EQ(steps[s]["maneuver"]["type"], s == 0 ? "depart" : steps[s]["maneuver"]["type"]);
    EXPECT_NE(steps[s]["maneuver"]["type"], "arrive");
    distance += steps[s]["distance"].get<double>();
    duration += steps[s]["duration"].get<double>();
  }
  EXPECT_EQ(joined, coords);
  EXPECT_EQ(steps.back()["maneuver"]["type"], "arrive");
  EXPECT_EQ(steps.back()["maneuver"]["location"], coords.back());
  EXPECT_NEAR(route["distance"].get<double>(), distance, 1e-6);
  EXPECT_NEAR(route["duration"].get<double>(), duration, 1e-6);
  EXPECT_EQ(route["legs"][0]["distance"], route["distance"]);
}

class RoadNetwork : public ::testing::TestWithParam<const char*> {};

TEST_P(RoadNetwork, DeterministicFileThatReadsBack) {
  const std::string answer = read_file(GetParam());
  ASSERT_FALSE(answer.empty());
  auto data = OsmData::parse(answer);
  ASSERT_TRUE(data.ok()) << data.error();
  const RoutingGraph g = RoutingGraph::build(data.value());
  EXPECT_GT(g.edge_count(), g.node_count());
  auto first = RoutingGraph::serialize(g);
  auto second = RoutingGraph::serialize(RoutingGraph::build(OsmData::parse(answer).value()));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value(), second.value());
  auto back = RoutingGraph::deserialize(first.value());
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(back.value() == g);
}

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
    for (std::uint32_t v = 0; v < g.node_count() && admissible; ++v)
      if (dist[v] != kUnreached && g.heuristic(v, goal) > dist[v]) admissible = false;
    for (int k = 0; k < 20; ++k) {
      const std::uint32_t start = pick(rng);
      auto path = g.route_with_constraints(start, goal, {});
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
  std::uniform_real_distribution<double> heading(-360, 720);
  int found = 0;
  for (int k = 0; k < 60; ++k) {
    const std::size_t a = pick(rng), b = pick(rng);
    const double h = heading(rng);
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

// The tiled network is andorra copied 2 × 2 and joined (tile-overpass.py), made at build time.
INSTANTIATE_TEST_SUITE_P(Fixtures, RoadNetwork,
                         ::testing::Values(QB_OSM_FIXTURES "/andorra.json", QB_OSM_FIXTURES "/monaco.json",
                                           QB_OSM_FIXTURES "/krems.json", QB_TILED_NETWORK));

}  // namespace
