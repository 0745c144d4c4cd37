/*
 * Tests RoutingGraph::build, which turns OsmData nodes and ways into per-node lists of directed
 * edges. Each consecutive node pair of a way gives an edge in each direction, or a single edge on
 * a oneway. The edge cost is in milliseconds, from the engine's distance and the way's speed limit
 * or its highway class. Pairs touching an unknown node are skipped. Way texts are interned into
 * strings in first-use order, with index 0 holding the empty string.
 */
#include <gtest/gtest.h>

#include "road_builders.h"
#include "routing/graph/geo.h"
#include "routing/graph/routing_graph.h"

using namespace qb::routing;
using namespace qb::routing::test;

namespace {

// Two nodes exactly 100 m apart by the engine's own measure, as the next test confirms.
OsmData two_nodes_100m() {
  OsmData d;
  d.nodes = {{10, 0.0, 0.0}, {20, deg(100), 0.0}};
  return d;
}

TEST(GraphBuild, EngineDistanceOfTheFixture) {
  // deg(100) is a latitude step that engine_distance_m measures as 100 m, so each cost below is
  // 100 m divided by a speed.
  EXPECT_NEAR(engine_distance_m(0, 0, deg(100), 0), 100.0, 1e-9);
}

TEST(GraphBuild, CostFromRoadClassOrSpeedLimit) {
  struct Case {
    const char* highway;
    std::optional<double> mph;
    std::uint32_t cost;
  };
  // 31.06855 mph is about 13.889 m/s, so 100 m takes 7.2 s, or 7200 ms. "Residential" costs the
  // same as residential. A zero speed limit yields the largest uint32 cost, while a negative or
  // huge limit gives 0.
  const Case cases[] = {
      {"residential", std::nullopt, 8947},  // 100 / (25 × 0.44704) s
      {"residential", 31.06855, 7200},      // 50 km/h
      {"motorway", std::nullopt, 3441},     {"motorway_link", std::nullopt, 4970},
      {"trunk", std::nullopt, 4067},        {"trunk_link", std::nullopt, 5592},
      {"primary", std::nullopt, 4970},      {"primary_link", std::nullopt, 7456},
      {"secondary", std::nullopt, 6391},    {"secondary_link", std::nullopt, 8947},
      {"tertiary", std::nullopt, 7456},     {"tertiary_link", std::nullopt, 11184},
      {"living_street", std::nullopt, 14912}, {"service", std::nullopt, 14912},
      {"unclassified", std::nullopt, 8947}, {"track", std::nullopt, 8947},
      {"Residential", std::nullopt, 8947},  {"motorway", 0.0, 4294967295u},
      {"motorway", -5.0, 0},                {"service", 1e9, 0},
  };
  for (const auto& c : cases) {
    OsmData d = two_nodes_100m();
    d.ways = {road({10, 20}, "", c.highway)};
    d.ways[0].maxspeed_mph = c.mph;
    const RoutingGraph g = RoutingGraph::build(d);
    ASSERT_EQ(g.edges_of(0).size(), 1u) << c.highway;
    ASSERT_EQ(g.edges_of(1).size(), 1u) << c.highway;
    EXPECT_EQ(g.edges_of(0)[0].cost_ms, c.cost) << c.highway << " " << c.mph.value_or(-1);
    EXPECT_EQ(g.edges_of(1)[0].cost_ms, c.cost) << c.highway;
    EXPECT_EQ(g.edges_of(0)[0].to, 1u);
    EXPECT_EQ(g.edges_of(1)[0].to, 0u);
  }
}

TEST(GraphBuild, ZeroSpeedAtOnePlaceCostsNothing) {
  OsmData d;
  d.nodes = {{1, 5, 5}, {2, 5, 5}};
  d.ways = {road({1, 2})};
  d.ways[0].maxspeed_mph = 0.0;
  EXPECT_EQ(RoutingGraph::build(d).edges_of(0)[0].cost_ms, 0u);  // 0 / 0 is not a number
}

TEST(GraphBuild, OnewayDirections) {
  OsmData d;
  d.nodes = {{1, 0, 0}, {2, deg(10), 0}, {3, deg(20), 0}};
  // Forward keeps only edges in the way's node order, and Reverse only edges against it.
  d.ways = {road({1, 2, 3}, "", "residential", Oneway::Forward)};
  RoutingGraph f = RoutingGraph::build(d);
  EXPECT_EQ(f.edges_of(0).size(), 1u);
  EXPECT_EQ(f.edges_of(0)[0].to, 1u);
  EXPECT_EQ(f.edges_of(1).size(), 1u);
  EXPECT_EQ(f.edges_of(1)[0].to, 2u);
  EXPECT_TRUE(f.edges_of(2).empty());

  d.ways[0].oneway = Oneway::Reverse;
  RoutingGraph r = RoutingGraph::build(d);
  EXPECT_TRUE(r.edges_of(0).empty());
  EXPECT_EQ(r.edges_of(1).size(), 1u);
  EXPECT_EQ(r.edges_of(1)[0].to, 0u);
  EXPECT_EQ(r.edges_of(2).size(), 1u);
  EXPECT_EQ(r.edges_of(2)[0].to, 1u);
}

TEST(GraphBuild, MissingNodeDropsOnlyItsEdges) {
  OsmData d;
  // Node ids 1, 2, 4 and 5 take indices 0 to 3 in input order; id 3 is absent.
  d.nodes = {{1, 0, 0}, {2, deg(10), 0}, {4, deg(30), 0}, {5, deg(40), 0}};
  d.ways = {road({1, 2, 3, 4, 5})};
  RoutingGraph g = RoutingGraph::build(d);
  EXPECT_EQ(g.edge_count(), 4u);  // 1–2 and 4–5, both ways
  EXPECT_EQ(g.edges_of(1).size(), 1u);
  EXPECT_EQ(g.edges_of(2).size(), 1u);
  // Index 2 is node 4, whose only edge leads to node 5 at index 3.
  EXPECT_EQ(g.edges_of(2)[0].to, 3u);
}

TEST(GraphBuild, InterningInFirstUseOrderAlsoForWaysWithoutEdges) {
  OsmData d;
  d.nodes = {{1, 0, 0}, {2, deg(10), 0}};
  // A one-node way forms no edges, yet its texts are still interned.
  OsmWay lone = road({1}, "Lone Lane", "service");
  lone.ref = "L1";
  lone.junction = "circular";
  OsmWay main = road({1, 2}, "Main", "residential");
  OsmWay again = road({2, 1}, "Lone Lane", "service");
  d.ways = {lone, main, again};
  RoutingGraph g = RoutingGraph::build(d);
  // Each way adds its name, ref, highway and junction in that order when they are new. An empty
  // ref or junction maps to index 0, and the third way only repeats known texts.
  EXPECT_EQ(g.strings, (std::vector<std::string>{"", "Lone Lane", "L1", "service", "circular", "Main", "residential"}));
  // Index 5 is "Main" and index 6 is "residential"; the zeros point at the empty string.
  EXPECT_EQ(g.edges_of(0)[0], (Edge{1, g.edges_of(0)[0].cost_ms, 5, 0, 6, 0}));
  // Way order, then node order: Main's edge first, then the second way's.
  ASSERT_EQ(g.edges_of(0).size(), 2u);
  // The second edge out of node 1 is the reverse direction of the third way's pair, carrying Lone
  // Lane (1) and service (3).
  EXPECT_EQ(g.edges_of(0)[1].name_id, 1u);
  EXPECT_EQ(g.edges_of(0)[1].highway_id, 3u);
}

TEST(GraphBuild, WaysButNoNodesStillInternTexts) {
  OsmData d;
  d.ways = {road({1, 2}, "Ghost Road")};
  RoutingGraph g = RoutingGraph::build(d);
  // With no nodes no edges form, but the way's name and its default highway are still interned.
  EXPECT_EQ(g.node_count(), 0u);
  EXPECT_EQ(g.strings, (std::vector<std::string>{"", "Ghost Road", "residential"}));
}

TEST(GraphBuild, RepeatedPairIsASelfEdgeOfNoCost) {
  OsmData d;
  d.nodes = {{1, 0, 0}};
  // A pair that repeats a node gives a zero-length edge from node 1 to itself, added in both
  // directions.
  d.ways = {road({1, 1})};
  RoutingGraph g = RoutingGraph::build(d);
  ASSERT_EQ(g.edges_of(0).size(), 2u);
  EXPECT_EQ(g.edges_of(0)[0].to, 0u);
  EXPECT_EQ(g.edges_of(0)[0].cost_ms, 0u);
}

TEST(GraphBuild, RepeatedNodeIdKeepsTheLaterAndIsolatesTheEarlier) {
  OsmData d;
  // Id 1 appears twice. Ways refer to the later entry at index 2, which leaves index 0 with no
  // edges.
  d.nodes = {{1, 0, 0}, {2, deg(10), 0}, {1, deg(20), 0}};
  d.ways = {road({1, 2})};
  RoutingGraph g = RoutingGraph::build(d);
  EXPECT_EQ(g.node_count(), 3u);
  EXPECT_TRUE(g.edges_of(0).empty());
  ASSERT_EQ(g.edges_of(2).size(), 1u);
  EXPECT_EQ(g.edges_of(2)[0].to, 1u);
}

}  // namespace
