/*
 * Tests synthesize_osrm_route, which turns a path of node indices into an OSRM-style route object,
 * and turn_modifier, which names a signed turn angle. Line builds straight polylines near the
 * equator with one two-node way per leg, so each case sets bearings, lengths, names, refs and
 * junction tags exactly. The cases fix the reduced object for short paths, the members and totals
 * of a plain route, and when a new step starts and with what maneuver. They also fix how steps
 * merge edges, how bearings are rounded, and how parallel edges and text indices outside the table
 * are read.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "road_builders.h"
#include "routing/graph/geo.h"
#include "routing/graph/maneuver.h"
#include "routing/graph/routing_graph.h"

using namespace qb::routing;
using namespace qb::routing::test;
using nlohmann::json;
using Path = std::vector<std::uint32_t>;

namespace {

TEST(TurnModifier, ClassesIncludeTheirLowerBound) {
  // Each boundary belongs to the higher class: straight below 15 degrees, slight from 15, plain
  // from 45, sharp from 135 and uturn from 165. Positive angles turn right and negative ones left.
  const std::pair<double, const char*> cases[] = {
      {0, "straight"},         {14.999, "straight"},     {-14.999, "straight"},   {15, "slight right"},
      {-15, "slight left"},    {44.9, "slight right"},   {45, "right"},           {-45, "left"},
      {134.9, "right"},        {135, "sharp right"},     {-135, "sharp left"},    {164.9, "sharp right"},
      {165, "uturn"},          {-165, "uturn"},          {180, "uturn"},          {-179.9, "uturn"},
  };
  for (const auto& [turn, want] : cases) EXPECT_EQ(turn_modifier(turn), want) << turn;
}

// A polyline from the origin near the equator: each leg `metres` long at its bearing.
struct Line {
  OsmData data;
  double lat = 0, lon = 0;
  std::int64_t next = 1;
  Line() { data.nodes.push_back({next++, 0, 0}); }
  // Adds a way from the last point to a new point; returns *this.
  Line& to(double bearing, double metres, const std::string& name = "", const std::string& ref = "",
           const std::string& junction = "") {
    // Bearing 0 is north and 90 is east. The leg's arc goes to latitude by the cosine and to
    // longitude by the sine, so near the equator every leg keeps its length.
    const double t = bearing * kRadPerDeg;
    lat += deg(metres) * std::cos(t);
    lon += deg(metres) * std::sin(t);
    data.nodes.push_back({next, lat, lon});
    // Each leg is its own way from the previous point, so the route crosses a way boundary at
    // every inner point.
    OsmWay w = road({next - 1, next}, name);
    w.ref = ref;
    w.junction = junction;
    data.ways.push_back(w);
    ++next;
    return *this;
  }
  RoutingGraph graph() const { return RoutingGraph::build(data); }
  // Visits the points in the order they were added, taking graph node i to be the i-th point
  // pushed.
  Path path() const {
    Path p;
    for (std::uint32_t i = 0; i < data.nodes.size(); ++i) p.push_back(i);
    return p;
  }
  json route() const { return graph().synthesize_osrm_route(path()); }
};

const json& steps(const json& route) { return route["legs"][0]["steps"]; }

TEST(OsrmRoute, OneNodeIsTheReducedObject) {
  const RoutingGraph g = Line().to(0, 100).graph();
  // A path of fewer than two nodes gives no legs, empty coordinates and no weight members, and an
  // empty path gives the same text.
  EXPECT_EQ(g.synthesize_osrm_route({0}).dump(),
            R"({"distance":0.0,"duration":0.0,"geometry":{"coordinates":[],"type":"LineString"},"legs":[]})");
  EXPECT_EQ(g.synthesize_osrm_route({}).dump(), g.synthesize_osrm_route({0}).dump());
}

TEST(OsrmRoute, TwoNodesAreDepartThenArrive) {
  const Line l = Line().to(90, 100, "Main", "M1");
  const json r = l.route();
  const RoutingGraph g = l.graph();
  // With a single edge, the route's distance is that edge's engine distance and its duration is
  // the edge cost in seconds.
  const double edge_m = engine_distance_m(0, 0, g.node_lat[1], g.node_lon[1]);
  EXPECT_DOUBLE_EQ(r["distance"].get<double>(), edge_m);
  EXPECT_DOUBLE_EQ(r["duration"].get<double>(), g.edges_of(0)[0].cost_ms / 1000.0);
  EXPECT_EQ(r["weight"], r["duration"]);
  EXPECT_EQ(r["weight_name"], "duration");
  ASSERT_EQ(r["legs"].size(), 1u);
  const json& leg = r["legs"][0];
  EXPECT_EQ(leg["summary"], "");
  EXPECT_EQ(leg["distance"], r["distance"]);
  EXPECT_EQ(leg["weight"], r["duration"]);
  ASSERT_EQ(steps(r).size(), 2u);
  const json& depart = steps(r)[0];
  EXPECT_EQ(depart["maneuver"]["type"], "depart");
  EXPECT_EQ(depart["maneuver"]["modifier"], "straight");
  // At the start there is no earlier direction, so bearing_before repeats bearing_after.
  EXPECT_EQ(depart["maneuver"]["bearing_before"], 90.0);
  EXPECT_EQ(depart["maneuver"]["bearing_after"], 90.0);
  EXPECT_EQ(depart["maneuver"]["location"], json::array({0.0, 0.0}));
  EXPECT_EQ(depart["name"], "Main");
  EXPECT_EQ(depart["ref"], "M1");
  EXPECT_EQ(depart["mode"], "driving");
  EXPECT_EQ(depart["geometry"]["coordinates"], r["geometry"]["coordinates"]);
  const json& arrive = steps(r)[1];
  EXPECT_EQ(arrive["maneuver"]["type"], "arrive");
  EXPECT_EQ(arrive["maneuver"]["modifier"], "straight");
  EXPECT_EQ(arrive["maneuver"]["bearing_before"], 90.0);
  EXPECT_EQ(arrive["distance"], 0.0);
  EXPECT_EQ(arrive["weight"], 0.0);
  EXPECT_EQ(arrive["name"], "Main");
  const json last = json::array({g.node_lon[1], g.node_lat[1]});
  // The arrive step has no length, so its geometry is the last point twice, written as [lon, lat].
  EXPECT_EQ(arrive["geometry"]["coordinates"], json::array({last, last}));
  EXPECT_EQ(arrive["maneuver"]["location"], last);
  // Whole numbers keep their fractional zero; members in ascending key order.
  const std::string text = r.dump();
  EXPECT_NE(text.find(R"("bearing_after":90.0,"bearing_before":90.0,"location")"), std::string::npos) << text;
  EXPECT_EQ(text.rfind(R"({"distance":)", 0), 0u);
}

struct StepCase {
  const char* what;
  Line line;
  std::vector<std::pair<const char*, const char*>> maneuvers;  // (type, modifier) of every step but arrive
};

TEST(OsrmRoute, StepsAndManeuvers) {
  // In these cases a 10-degree bend makes no step and a 30-degree bend does. A same-name bend of
  // 30 is continue while 90 is turn, an unnamed road never gets continue, and a new name with a
  // bend is turn rather than new name. A change of ref alone is new name, and a change of junction
  // alone opens a continue step. Entering a roundabout way is roundabout, while turns along it and
  // off it are ordinary turns. In sharp and back, 0 to 150 is a sharp right and 150 to 330 turns
  // 180 degrees, a uturn.
  const StepCase cases[] = {
      {"name changes halfway", Line().to(0, 100, "First").to(0, 100, "Second"),
       {{"depart", "straight"}, {"new name", "straight"}}},
      {"same name, one step", Line().to(0, 100, "Main").to(10, 100, "Main"), {{"depart", "straight"}}},
      {"same name bends 30 right", Line().to(0, 100, "Main").to(30, 100, "Main"),
       {{"depart", "straight"}, {"continue", "slight right"}}},
      {"same name bends 30 left", Line().to(0, 100, "Main").to(-30, 100, "Main"),
       {{"depart", "straight"}, {"continue", "slight left"}}},
      {"same name bends 90", Line().to(0, 100, "Main").to(90, 100, "Main"), {{"depart", "straight"}, {"turn", "right"}}},
      {"same name bends 90 left", Line().to(0, 100, "Main").to(270, 100, "Main"),
       {{"depart", "straight"}, {"turn", "left"}}},
      {"no name bends 30", Line().to(0, 100).to(30, 100), {{"depart", "straight"}, {"turn", "slight right"}}},
      {"no name bends 10", Line().to(0, 100).to(10, 100), {{"depart", "straight"}}},
      {"new name with a 20 turn", Line().to(0, 100, "A").to(20, 100, "B"),
       {{"depart", "straight"}, {"turn", "slight right"}}},
      {"ref alone changes", Line().to(0, 100, "A", "R1").to(0, 100, "A", "R2"),
       {{"depart", "straight"}, {"new name", "straight"}}},
      {"junction alone changes", Line().to(0, 100, "Ring").to(0, 100, "Ring", "", "circular"),
       {{"depart", "straight"}, {"continue", "straight"}}},
      {"sharp and back", Line().to(0, 100, "A").to(150, 100, "A").to(330, 100, "A"),
       {{"depart", "straight"}, {"turn", "sharp right"}, {"turn", "uturn"}}},
      {"into and round a roundabout",
       Line().to(0, 100, "Road").to(60, 30, "", "", "roundabout").to(120, 30, "", "", "roundabout").to(60, 100, "Road"),
       {{"depart", "straight"}, {"roundabout", "right"}, {"turn", "right"}, {"turn", "left"}}},
  };
  for (const auto& c : cases) {
    const json r = c.line.route();
    const json& s = steps(r);
    ASSERT_EQ(s.size(), c.maneuvers.size() + 1) << c.what;
    for (std::size_t i = 0; i < c.maneuvers.size(); ++i) {
      EXPECT_EQ(s[i]["maneuver"]["type"], c.maneuvers[i].first) << c.what << " step " << i;
      EXPECT_EQ(s[i]["maneuver"]["modifier"], c.maneuvers[i].second) << c.what << " step " << i;
    }
    EXPECT_EQ(s.back()["maneuver"]["type"], "arrive") << c.what;
    // No step lists intersections; each one carries an empty array.
    for (const auto& step : s) EXPECT_EQ(step["intersections"], json::array()) << c.what;
  }
}

TEST(OsrmRoute, StepTotalsAndBearings) {
  // North for 100 m, then two 50 m legs east on the same name, which merge into one step.
  const Line l = Line().to(0, 100, "Main").to(90, 50, "Main").to(90, 50, "Main");
  const json r = l.route();
  const json& s = steps(r);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[1]["geometry"]["coordinates"].size(), 3u);  // both eastward edges
  EXPECT_EQ(s[1]["maneuver"]["bearing_before"], 0.0);
  EXPECT_EQ(s[1]["maneuver"]["bearing_after"], 90.0);
  const RoutingGraph g = l.graph();
  // Nodes 1 and 2 each join two two-way roads, and the test takes the second of each node's edges
  // to be the eastward one. The step's duration is the sum of those two costs.
  EXPECT_DOUBLE_EQ(s[1]["duration"].get<double>(), (g.edges_of(1)[1].cost_ms + g.edges_of(2)[1].cost_ms) / 1000.0);
  EXPECT_DOUBLE_EQ(r["distance"].get<double>(), s[0]["distance"].get<double>() + s[1]["distance"].get<double>());
  EXPECT_EQ(r["geometry"]["coordinates"].size(), 4u);
}

TEST(OsrmRoute, BearingJustUnder360IsWritten360) {
  Line l;
  // A bearing of 359.7 is written as 360.0 rather than wrapped to 0.
  l.to(359.7, 100);
  const json r = l.route();
  EXPECT_EQ(steps(r)[0]["maneuver"]["bearing_after"], 360.0);
  EXPECT_NE(r.dump().find(R"("bearing_after":360.0)"), std::string::npos);
}

TEST(OsrmRoute, FirstOfParallelEdgesNamesTheStep) {
  OsmData d;
  d.nodes = {{1, 0, 0}, {2, deg(100), 0}};
  // Two ways join the same two nodes. The step's name and the route's duration both come from node
  // 0's first edge, the one from the first way.
  d.ways = {road({1, 2}, "Slow Lane", "service"), road({1, 2}, "Fast Road", "primary")};
  const RoutingGraph g = RoutingGraph::build(d);
  const json r = g.synthesize_osrm_route({0, 1});
  EXPECT_EQ(steps(r)[0]["name"], "Slow Lane");
  EXPECT_DOUBLE_EQ(r["duration"].get<double>(), g.edges_of(0)[0].cost_ms / 1000.0);
}

TEST(OsrmRoute, MissingEdgeAndOutOfRangeTextsReadEmpty) {
  // Texts beyond the table; no edge 1 → 2.
  const RoutingGraph g = RoutingGraph::from_lists({0, deg(100), deg(200)}, {0, 0, 0}, {{{1, 1000, 7, 8, 9, 0}}, {}, {}});
  // The only edge points at texts 7, 8 and 9 of an empty table, so name and ref read as empty.
  // Node 1 has no edge to node 2, so that hop adds nothing, and the 1000 ms edge alone gives a
  // duration of 1.0.
  const json r = g.synthesize_osrm_route({0, 1, 2});
  EXPECT_EQ(steps(r)[0]["name"], "");
  EXPECT_EQ(steps(r)[0]["ref"], "");
  EXPECT_EQ(r["duration"], 1.0);
}

}  // namespace
