/*
 * Checks that the OSRM-style answers of `OsrmRouter` agree with the local route command, chain the
 * legs of many points, follow the query options, solve trips and turn failures into OSRM error
 * codes. Most tests build a `HostEngine` from a JSON extract fixture, which runs
 * `build_routing_graph` into a temporary directory, then build a router over `host.graph()` and
 * send it URL targets made by `route_target`. The host is declared before the router and lives for
 * the whole test, so the graph the router was built from stays in place. The last tests build
 * small graphs by hand with the road builders.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <numeric>

#include "road_builders.h"
#include "routing/commands/routing_commands.h"
#include "routing/router/osrm_router.h"
#include "routing/router/route_format.h"
#include "support/temp_dir.h"

using namespace qb;
using namespace qb::routing;
using namespace qb::routing::test;
using nlohmann::json;

namespace {

// Reads the whole fixture file from the `QB_OSM_FIXTURES` directory; a file that cannot be opened
// becomes a `Failure` naming it, and otherwise the result of `OsmData::parse`, success or error,
// is returned as it is.
Result<OsmData> extract(const std::string& name) {
  std::ifstream in(std::string(QB_OSM_FIXTURES) + "/" + name, std::ios::binary);
  if (!in) return Failure{"cannot read " + name};
  return OsmData::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

// The engine as the host runs it, with the extract as its download.
struct HostEngine {
  // The build writes its files under this temporary directory, because `app_data` below hands out
  // its path.
  qb::test::TempDir tmp;
  RoutingEngine engine;
  // Both callbacks must be set before `build_routing_graph` runs. `fetch` ignores the bounding box
  // and always returns the named extract, so the id 1 and the box `{0, 0, 1, 1}` only need to be
  // accepted. A failed build is recorded by `EXPECT_TRUE`, and construction still goes on.
  explicit HostEngine(const std::string& name) {
    // The lambda captures `this`, so it reads the `tmp` of the object it was set in.
    engine.app_data = [this]() -> Result<std::filesystem::path> { return tmp.path(); };
    engine.fetch = [name](const BoundingBox&) { return extract(name); };
    EXPECT_TRUE(build_routing_graph(engine, 1, {0, 0, 1, 1}));
  }
  // Reads the graph from the engine's cache, which the build in the constructor filled.
  const RoutingGraph& graph() const { return engine.cache.content->graph; }
};

// Coordinates stay as text so that the same digits go into the URL and, through `std::stod`, into
// the `RouteRequest`. `bearing` is in degrees and is absent for an unconstrained start.
struct Pair {
  const char *from_lon, *from_lat, *to_lon, *to_lat;
  std::optional<int> bearing;
};

const std::map<std::string, std::vector<Pair>> kPairs = {
    {"monaco.json",
     {{"7.4195", "43.7315", "7.4260", "43.7400", std::nullopt},
      {"7.4150", "43.7250", "7.4350", "43.7480", 90},
      {"7.4240", "43.7380", "7.4170", "43.7300", 200},
      {"7.4290", "43.7450", "7.4120", "43.7290", std::nullopt},
      {"7.4100", "43.7270", "7.4380", "43.7500", 270}}},
    {"krems.json",
     {{"15.6224", "48.4134", "15.6623", "48.4136", std::nullopt},
      {"15.6225", "48.4072", "15.6030", "48.4057", 45},
      {"15.6037", "48.4088", "15.6564", "48.4043", 300},
      {"15.6260", "48.4130", "15.6069", "48.4111", std::nullopt},
      {"15.6406", "48.4074", "15.6000", "48.4207", 180}}},
};

// Joins the points as `lon,lat` separated by ";" and appends "?" and the query. For example,
// `{{"1","2"},{"3","4"}}` with `"x=1"` gives `/route/v1/driving/1,2;3,4?x=1`.
std::string route_target(const std::vector<std::pair<const char*, const char*>>& points, const std::string& query) {
  std::string t = "/route/v1/driving/";
  for (std::size_t i = 0; i < points.size(); ++i) t += (i ? ";" : "") + std::string(points[i].first) + "," + points[i].second;
  return t + "?" + query;
}

TEST(RouterAnswers, SinglePairsMatchTheLocalRouteCommand) {
  for (const auto& [name, pairs] : kPairs) {
    HostEngine host(name);
    const OsrmRouter router(host.graph(), {});
    for (const Pair& p : pairs) {
      // `RouteRequest` takes latitude before longitude, while the URL takes longitude first.
      const RouteRequest req{std::stod(p.from_lat), std::stod(p.from_lon), std::stod(p.to_lat), std::stod(p.to_lon),
                             p.bearing ? std::optional<double>(*p.bearing) : std::nullopt};
      auto expected = compute_local_route(host.engine, 1, req);
      ASSERT_TRUE(expected) << expected.error();
      std::string query = "overview=full&geometries=geojson&steps=true";
      // Percent-encoded, this is `bearings=<deg>,30;`, a range of 30 for the first point and an
      // empty entry for the destination.
      if (p.bearing) query += "&bearings=" + std::to_string(*p.bearing) + "%2C30%3B";
      const OsrmAnswer a = router.answer(route_target({{p.from_lon, p.from_lat}, {p.to_lon, p.to_lat}}, query));
      ASSERT_EQ(a.http_status, 200) << a.body.dump();
      EXPECT_EQ(a.body["code"], "Ok");
      // The router's route object must equal the local command's `route` field exactly.
      EXPECT_EQ(a.body["routes"][0], expected.value()["route"]) << name << " " << p.from_lon << "," << p.from_lat;
      EXPECT_GT(a.body["routes"][0]["distance"].get<double>(), 0) << name;
    }
  }
}

TEST(RouterAnswers, ManyPointsChainTheLegsOfEachPair) {
  HostEngine host("monaco.json");
  const OsrmRouter router(host.graph(), {});
  const std::vector<std::pair<const char*, const char*>> pts = {
      {"7.4195", "43.7315"}, {"7.4260", "43.7400"}, {"7.4150", "43.7250"}, {"7.4195", "43.7315"}};
  const std::string query = "overview=full&geometries=geojson&steps=true";
  const json whole = router.answer(route_target(pts, query)).body;
  ASSERT_EQ(whole["code"], "Ok");
  const json& route = whole["routes"][0];
  ASSERT_EQ(route["legs"].size(), 3u);
  double distance = 0;
  // Each leg's line begins with the previous leg's last point, so the count starts at 1 and adds
  // `size - 1` per leg. For example, legs of 5, 4 and 6 points give 1 + 4 + 3 + 5 = 13.
  std::size_t points = 1;
  for (std::size_t i = 0; i < 3; ++i) {
    const json single = router.answer(route_target({pts[i], pts[i + 1]}, query)).body["routes"][0];
    EXPECT_EQ(route["legs"][i], single["legs"][0]) << i;
    distance += single["distance"].get<double>();
    points += single["geometry"]["coordinates"].size() - 1;
  }
  EXPECT_DOUBLE_EQ(route["distance"].get<double>(), distance);
  EXPECT_EQ(route["geometry"]["coordinates"].size(), points);  // joints not repeated
  ASSERT_EQ(whole["waypoints"].size(), 4u);
  EXPECT_EQ(whole["waypoints"][0]["location"], route["geometry"]["coordinates"].front());
  EXPECT_EQ(whole["waypoints"][3]["location"], route["geometry"]["coordinates"].back());
  // A waypoint's `distance` is how far the coordinate lies from the position it snapped to.
  EXPECT_LT(whole["waypoints"][1]["distance"].get<double>(), 200);
}

TEST(RouterAnswers, SamePlaceTwiceIsALegOfLengthZero) {
  HostEngine host("monaco.json");
  const OsrmRouter router(host.graph(), {});
  const json a = router.answer(route_target({{"7.4195", "43.7315"}, {"7.4195", "43.7315"}, {"7.4260", "43.7400"}},
                                            "overview=full&geometries=geojson&steps=true")).body;
  ASSERT_EQ(a["code"], "Ok");
  const json& legs = a["routes"][0]["legs"];
  // Three coordinates give two legs, even though the first two coordinates are the same.
  ASSERT_EQ(legs.size(), 2u);  // the pages count one leg per stop
  // A leg of zero length still carries a depart step and an arrive step.
  EXPECT_EQ(legs[0]["distance"], 0.0);
  EXPECT_EQ(legs[0]["steps"][0]["maneuver"]["type"], "depart");
  EXPECT_EQ(legs[0]["steps"][1]["maneuver"]["type"], "arrive");
  EXPECT_GT(legs[1]["distance"].get<double>(), 0);
}

TEST(RouterAnswers, OptionsShapeTheRoute) {
  HostEngine host("monaco.json");
  const OsrmRouter router(host.graph(), {});
  const std::vector<std::pair<const char*, const char*>> pts = {{"7.4150", "43.7250"}, {"7.4350", "43.7480"}};
  const json full = router.answer(route_target(pts, "overview=full&geometries=geojson&steps=true")).body["routes"][0];

  // `overview=false` removes the geometry and leaves the steps empty, since steps were not asked
  // for, but the distance is unchanged.
  const json bare = router.answer(route_target(pts, "overview=false")).body["routes"][0];
  EXPECT_FALSE(bare.contains("geometry"));
  EXPECT_EQ(bare["legs"][0]["steps"], json::array());
  EXPECT_EQ(bare["distance"], full["distance"]);

  // Without `geometries=geojson`, the route geometry and each step geometry are polyline strings,
  // here of precision 5.
  const json encoded = router.answer(route_target(pts, "overview=full&steps=true")).body["routes"][0];
  EXPECT_EQ(encoded["geometry"], encode_polyline(full["geometry"]["coordinates"], 5));
  EXPECT_TRUE(encoded["legs"][0]["steps"][0]["geometry"].is_string());

  // With no `overview` given, the line is simplified: it has fewer points, but the same first and
  // last point.
  const json simple = router.answer(route_target(pts, "geometries=geojson")).body["routes"][0];
  const json& line = simple["geometry"]["coordinates"];
  EXPECT_LT(line.size(), full["geometry"]["coordinates"].size());
  EXPECT_EQ(line.front(), full["geometry"]["coordinates"].front());
  EXPECT_EQ(line.back(), full["geometry"]["coordinates"].back());

  const json annotated = router.answer(route_target(pts, "overview=false&annotations=true")).body["routes"][0];
  const json& ann = annotated["legs"][0]["annotation"];
  // There is one annotation entry per segment of the full line, so there is one fewer entry than
  // there are coordinates.
  ASSERT_EQ(ann["duration"].size(), full["geometry"]["coordinates"].size() - 1);
  const double seconds = std::accumulate(ann["duration"].begin(), ann["duration"].end(), 0.0,
                                         [](double s, const json& v) { return s + v.get<double>(); });
  EXPECT_NEAR(seconds, annotated["duration"].get<double>(), 1e-6);
  EXPECT_EQ(ann["weight"], ann["duration"]);
  EXPECT_EQ(ann["speed"].size(), ann["distance"].size());
}

TEST(RouteFormat, PolylineEncodingOfTheReferenceExample) {
  const json points = {{-120.2, 38.5}, {-120.95, 40.7}, {-126.453, 43.252}};
  // An empty array encodes to an empty string.
  EXPECT_EQ(encode_polyline(points, 5), "_p~iF~ps|U_ulLnnqC_mqNvxq`@");
  EXPECT_EQ(encode_polyline(json::array(), 5), "");
}

TEST(RouteFormat, SimplificationKeepsBendsAndDropsNearlyStraightPoints) {
  // A bend of 100 m stays; a wobble of about 1 m is dropped.
  const json line = {{0.0, 0.0}, {deg(500), deg(1)}, {deg(1000), 0.0}, {deg(1000), deg(100)}, {deg(1000), deg(1000)}};
  // With tolerance 5, the 1 m wobble at index 1 and the point at index 3, which lies on the
  // straight line from index 2 to index 4, are dropped; the corner at index 2 stays.
  EXPECT_EQ(simplify_line(line, 5), (json{line[0], line[2], line[4]}));
}

TEST(RouterAnswers, TripsVisitEveryPointWithTheEndsAsked) {
  HostEngine host("monaco.json");
  const OsrmRouter router(host.graph(), {});
  const std::vector<std::pair<const char*, const char*>> pts = {
      {"7.4195", "43.7315"}, {"7.4350", "43.7480"}, {"7.4150", "43.7250"}, {"7.4260", "43.7400"},
      {"7.4120", "43.7290"}, {"7.4290", "43.7450"}, {"7.4240", "43.7380"}, {"7.4195", "43.7315"}};
  std::string coords;
  for (std::size_t i = 0; i < pts.size(); ++i) coords += (i ? ";" : "") + std::string(pts[i].first) + "," + pts[i].second;

  // This query fixes the trip's ends; the other query in the loop sets none, so that trip is a
  // round trip.
  const std::string fixed_query = "source=first&destination=last&roundtrip=false&geometries=geojson&overview=full&steps=true";
  for (const std::string& query : {fixed_query, std::string("geometries=geojson&overview=full&steps=true")}) {
    const bool roundtrip = query != fixed_query;
    const OsrmAnswer a = router.answer("/trip/v1/driving/" + coords + "?" + query);
    ASSERT_EQ(a.http_status, 200) << a.body.dump();
    ASSERT_EQ(a.body["waypoints"].size(), pts.size());
    std::vector<std::size_t> order(pts.size());
    std::vector<bool> seen(pts.size(), false);
    // `waypoint_index` is the trip position of input point `i`, so `order` inverts it. `seen`
    // makes sure that no position is used twice.
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const json& w = a.body["waypoints"][i];
      EXPECT_EQ(w["trips_index"], 0);
      const auto at = w["waypoint_index"].get<std::size_t>();
      ASSERT_LT(at, pts.size());
      ASSERT_FALSE(seen[at]);
      seen[at] = true;
      order[at] = i;
    }
    // In both kinds of trip the first input point comes first.
    EXPECT_EQ(order.front(), 0u);
    if (!roundtrip) {
      EXPECT_EQ(order.back(), pts.size() - 1);
    }
    const json& trip = a.body["trips"][0];
    // A round trip has one more leg, the leg back to the start.
    EXPECT_EQ(trip["legs"].size(), roundtrip ? pts.size() : pts.size() - 1);

    // The trip's legs are the routes between its points in trip order.
    std::vector<std::pair<const char*, const char*>> visited;
    for (std::size_t i : order) visited.push_back(pts[i]);
    // For a round trip, the route is closed by returning to the trip's first point.
    if (roundtrip) visited.push_back(pts[order.front()]);
    const json in_trip_order = router.answer(route_target(visited, "geometries=geojson&overview=full&steps=true")).body;
    EXPECT_EQ(trip, in_trip_order["routes"][0]);
    // Shared among workers, the work gives the same answer.
    const OsrmRouter threaded(host.graph(), {{}, 1000, 3});
    // A router built with different options must give the same body for the same trip.
    EXPECT_EQ(threaded.answer("/trip/v1/driving/" + coords + "?" + query).body, a.body);
    auto as_given = pts;
    if (roundtrip) as_given.push_back(pts.front());
    const json given = router.answer(route_target(as_given, "overview=false")).body;
    // The trip takes no longer than visiting the points in the order given.
    EXPECT_LE(trip["duration"].get<double>(), given["routes"][0]["duration"].get<double>());
  }
}

// Two streets 10 km apart with no road between them.
RoutingGraph two_islands() {
  OsmData d;
  // The west street runs 100 m north from the origin, and the east street is the same shape 10 km
  // to the east.
  d.nodes = {{1, 0, 0}, {2, deg(100), 0}, {3, 0, deg(10000)}, {4, deg(100), deg(10000)}};
  d.ways = {road({1, 2}, "West"), road({3, 4}, "East")};
  return RoutingGraph::build(d);
}

TEST(RouterAnswers, ErrorsAreOsrmAnswers) {
  const RoutingGraph g = two_islands();
  const OsrmRouter router(g, {{5, 5}, 1000, 1});
  // Takes metres north, then metres east, and returns `lon,lat` as the URL expects.
  auto pos = [](double north_m, double east_m) {
    return std::to_string(deg(east_m)) + "," + std::to_string(deg(north_m));
  };
  std::string many = "/route/v1/driving/" + pos(0, 0);
  // 10000 copies of the same coordinate make one request, which must be refused as `TooBig`.
  for (int i = 1; i < 10000; ++i) many += ";" + pos(0, 0);
  const std::pair<std::string, const char*> cases[] = {
      {"/route/v1/driving/" + pos(0, 0) + ";" + pos(100, 10000), "NoRoute"},
      {"/trip/v1/driving/" + pos(0, 0) + ";" + pos(100, 0) + ";" + pos(100, 10000), "NoTrips"},
      {"/route/v1/driving/" + pos(0, 0) + ";" + pos(50000, 0), "NoSegment"},   // far outside the area
      {"/route/v1/driving/" + pos(0, 5000) + ";" + pos(0, 0), "NoSegment"},    // inside the box, 5 km from a road
      {"/trip/v1/driving/" + pos(0, 0) + ";" + pos(0, 5000), "NoSegment"},
      {"/route/v1/driving/" + pos(0, 300) + ";" + pos(100, 0) + "?radiuses=100;", "NoSegment"},
      {many, "TooBig"},
      {"/route/v1/bicycle/" + pos(0, 0) + ";" + pos(100, 0), "InvalidUrl"},
      {"/route/v1/driving/" + pos(0, 0) + ";;" + pos(100, 0), "InvalidUrl"},
      {"/route/v1/driving/" + pos(0, 0) + ";" + pos(100, 0) + "?bearings=NaN,20;", "InvalidQuery"},
  };
  for (const auto& [target, code] : cases) {
    const OsrmAnswer a = router.answer(target);
    EXPECT_EQ(a.http_status, 400) << target.substr(0, 120);
    EXPECT_EQ(a.body["code"], code) << target.substr(0, 120) << " " << a.body.dump();
    EXPECT_TRUE(a.body["message"].is_string());
    EXPECT_FALSE(a.body.contains("routes"));
  }
  // The message names the coordinates by their input index: 0 is on the west street and 2 is on
  // the east street.
  EXPECT_EQ(router.answer("/trip/v1/driving/" + pos(0, 0) + ";" + pos(100, 0) + ";" + pos(100, 10000)).body["message"],
            "No trip visits every coordinate: no road leads from coordinate 0 to coordinate 2 and back");
  // Within the default snap limit, 300 m off the road, is a good position.
  EXPECT_EQ(router.answer("/route/v1/driving/" + pos(0, 300) + ";" + pos(100, 0)).body["code"], "Ok");
}

TEST(RouterAnswers, BearingKeepsTheFirstStepFromTurningBack) {
  // A straight two-way street; the truck at the middle heads north, the destination lies south.
  OsmData d;
  // Main runs north from node 1 through the middle node 2 to node 3. Loop goes from node 3 east,
  // then south, then west, back to node 1.
  d.nodes = {{1, 0, 0}, {2, deg(100), 0}, {3, deg(200), 0}, {4, deg(200), deg(100)}, {5, 0, deg(100)}};
  d.ways = {road({1, 2, 3}, "Main"), road({3, 4, 5, 1}, "Loop")};
  const RoutingGraph g = RoutingGraph::build(d);
  const OsrmRouter router(g, {});
  const std::string t = "/route/v1/driving/0," + std::to_string(deg(100)) + ";0,0?overview=full&geometries=geojson";
  const json free = router.answer(t).body["routes"][0];
  // `bearings=0,30` sets the start heading as north, so the first step may not go south on Main;
  // the route has to go north and round the loop instead.
  const json heading_north = router.answer(t + "&bearings=0,30;").body["routes"][0];
  // Without a bearing, the route is one straight segment from the middle node south to node 1.
  EXPECT_EQ(free["geometry"]["coordinates"].size(), 2u);            // straight back south
  EXPECT_GT(heading_north["geometry"]["coordinates"].size(), 2u);    // round the loop
  EXPECT_GT(heading_north["distance"].get<double>(), free["distance"].get<double>());
}

}  // namespace
