#include <gtest/gtest.h>

#include <cmath>

#include "road_builders.h"
#include "routing/graph/geo.h"
#include "routing/graph/routing_graph.h"

using namespace qb::routing;
using namespace qb::routing::test;
using Path = std::vector<std::uint32_t>;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Heuristic, MetresOver29_06TimesAThousand) {
  const RoutingGraph g = RoutingGraph::from_lists({0, deg(1000)}, {0, 0}, {{}, {}});
  EXPECT_EQ(g.heuristic(0, 1), 34411u);  // 1000 / 29.06 s
  EXPECT_EQ(g.heuristic(0, 0), 0u);
}

// Start node 0 at the origin with a neighbour at each of `bearings` (degrees), 50 m out.
RoutingGraph star(const std::vector<double>& bearings) {
  OsmData d;
  d.nodes.push_back({0, 0, 0});
  for (std::size_t i = 0; i < bearings.size(); ++i) {
    const double t = bearings[i] * kRadPerDeg;
    const auto id = static_cast<std::int64_t>(i + 1);
    // Exact cardinal offsets keep the bearings exact where it matters.
    d.nodes.push_back({id, deg(50) * std::round(std::cos(t) * 1e9) / 1e9, deg(50) * std::round(std::sin(t) * 1e9) / 1e9});
    d.ways.push_back(road({0, id}));
  }
  return RoutingGraph::build(d);
}

TEST(AgainstHeading, SixtyDegreesEitherSideOfStraightBehind) {
  const RoutingGraph g = star({0, 90, 180, 270, 209, 211, 329, 331});
  struct Case {
    double heading;
    Path excluded;
  };
  const Case cases[] = {
      {90, {4, 6, 7}},      // west, and 211 and 329 (59 degrees off)
      {-90, {2}},           // like 270: east is behind
      {270, {2}},
      {630, {2}},           // like 270
      {120, {1, 4, 7, 8}},  // straight behind is 300: north exactly 60 off, 331 at 31, 329 at 29, 270 at 30
      {119, {4, 7, 8}},     // north 61 off
      {240, {1, 2}},        // behind is 60: north exactly 60 off, east 30
      {241, {2}},
      {0, {3, 5, 6}},       // behind is 180: south, 209, 211
  };
  for (const auto& c : cases) EXPECT_EQ(g.neighbors_against_heading(0, c.heading, 60), c.excluded) << c.heading;
  EXPECT_TRUE(g.neighbors_against_heading(99, 90, 60).empty());
}

TEST(AgainstHeading, RepeatsFollowTheAdjacency) {
  OsmData d;
  d.nodes = {{1, 0, 0}, {2, 0, -deg(50)}};
  d.ways = {road({1, 2}), road({1, 2}, "Other")};
  const RoutingGraph g = RoutingGraph::build(d);
  EXPECT_EQ(g.neighbors_against_heading(0, 90, 60), (Path{1, 1}));
}

// A west–east street W(0) – S(1) – E(2), and a long detour E – N(3) – W.
RoutingGraph street_with_detour() {
  OsmData d;
  d.nodes = {{1, 0, -deg(100)}, {2, 0, 0}, {3, 0, deg(100)}, {4, deg(500), 0}};
  d.ways = {road({1, 2, 3}, "Street"), road({3, 4, 1}, "Detour")};
  return RoutingGraph::build(d);
}

TEST(FindRoute, HeadingKeepsTheFirstStepOffTheRoadBehind) {
  const RoutingGraph g = street_with_detour();
  struct Case {
    std::optional<double> heading;
    Path path;
  };
  const Case cases[] = {
      {std::nullopt, {1, 0}}, {270, {1, 0}},  {90, {1, 2, 3, 0}}, {-270, {1, 2, 3, 0}},
      {kNaN, {1, 0}},         {kInf, {1, 0}}, {-kInf, {1, 0}},
  };
  for (const auto& c : cases) {
    auto r = find_route(g, 0, 0, 0, -deg(100), c.heading);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), c.path) << c.heading.value_or(-1);
  }
}

TEST(FindRoute, DeadEndTurnsRoundWhenNothingElseLeads) {
  OsmData d;
  d.nodes = {{1, 0, 0}, {2, 0, deg(100)}, {3, 0, deg(200)}};
  d.ways = {road({1, 2, 3})};
  const RoutingGraph g = RoutingGraph::build(d);
  // At the east end, heading further east into the dead end.
  EXPECT_TRUE(g.neighbors_against_heading(2, 90, 60) == Path{1});
  EXPECT_FALSE(g.route_with_constraints(2, 0, {1}).has_value());
  auto r = find_route(g, 0, deg(200), 0, 0, 90);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), (Path{2, 1, 0}));
}

TEST(FindRoute, Failures) {
  EXPECT_EQ(find_route(RoutingGraph{}, 0, 0, 1, 1, std::nullopt).error(), "Graph has no nodes");

  OsmData away;
  away.nodes = {{1, 0, 0}, {2, 0, deg(100)}};
  away.ways = {road({1, 2}, "", "residential", Oneway::Forward)};
  EXPECT_EQ(find_route(RoutingGraph::build(away), 0, deg(100), 0, 0, std::nullopt).error(),
            "No route found between the two points");

  // The earlier twin of a repeated id keeps its place but no edge.
  OsmData twin;
  twin.nodes = {{1, 0, 0}, {2, 0, deg(100)}, {1, 0, deg(200)}};
  twin.ways = {road({1, 2})};
  EXPECT_EQ(find_route(RoutingGraph::build(twin), 0, 0, 0, deg(100), std::nullopt).error(),
            "No route found between the two points");
}

TEST(FindRoute, PositionsThatAreNotNumbersSnapToTheFirstNode) {
  // No distance is smaller than a NaN one, so the scan keeps node 0.
  const RoutingGraph g = street_with_detour();
  for (double bad : {kNaN, kInf, -kInf}) {
    auto r = find_route(g, bad, 0, 0, bad, 90);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), (Path{0}));
    auto to_street = find_route(g, bad, bad, 0, deg(100), kNaN);
    ASSERT_TRUE(to_street.ok());
    EXPECT_EQ(to_street.value(), (Path{0, 1, 2}));
  }
}

TEST(FindRoute, SameNodeIsAOneNodePath) {
  auto r = find_route(street_with_detour(), 0, deg(1), 0, -deg(1), 90);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), (Path{1}));
}

TEST(Snap, NearestWithLowerIndexOnTies) {
  const RoutingGraph g = RoutingGraph::from_lists({0, 0, 0, 5}, {10, deg(10), -deg(10), 5}, {{}, {}, {}, {}});
  EXPECT_EQ(g.snap(0, 0), 1u);
  EXPECT_EQ(g.snap(0, -deg(9)), 2u);
  EXPECT_EQ(g.snap(6, 6), 3u);  // far from every node, still the nearest
  EXPECT_EQ(g.snap(kNaN, 0), 0u);
}

TEST(AStar, EqualKeysExpandTheLowerIndexFirst) {
  // S → {A, B} → G, mirror images across S–G, so both ways cost and estimate the same.
  for (bool higher_first : {true, false}) {
    OsmData d;
    d.nodes = {{1, 0, 0}, {2, deg(100), -deg(30)}, {3, deg(100), deg(30)}, {4, deg(200), 0}};
    // S's adjacency lists the higher index first, so insertion order alone would pick it.
    if (higher_first) d.ways = {road({1, 3}), road({1, 2}), road({3, 4}), road({2, 4})};
    else d.ways = {road({1, 2}), road({1, 3}), road({2, 4}), road({3, 4})};
    const RoutingGraph g = RoutingGraph::build(d);
    ASSERT_EQ(g.edges_of(0)[0].cost_ms, g.edges_of(0)[1].cost_ms);
    auto p = g.route_with_constraints(0, 3, {});
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(*p, (Path{0, 1, 3}));
  }
}

TEST(AStar, OutOfRangeEndsGiveNoPath) {
  const RoutingGraph g = street_with_detour();
  EXPECT_FALSE(g.route_with_constraints(4, 0, {}).has_value());
  EXPECT_FALSE(g.route_with_constraints(0, 4, {}).has_value());
}

TEST(AStar, ExclusionOnlyBindsTheFirstStep) {
  // From S(1) heading for E(2) with E excluded: the detour W – N – E reaches E later.
  const RoutingGraph g = street_with_detour();
  auto p = g.route_with_constraints(1, 2, {2});
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(*p, (Path{1, 0, 3, 2}));
}

TEST(AStar, SaturatedCostsStillFindAPath) {
  const RoutingGraph g =
      RoutingGraph::from_lists({0, 0, 0}, {0, 1, 2}, {{{1, UINT32_MAX, 0, 0, 0, 0}}, {{2, UINT32_MAX, 0, 0, 0, 0}}, {}});
  auto p = g.route_with_constraints(0, 2, {});
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(*p, (Path{0, 1, 2}));
}

}  // namespace
