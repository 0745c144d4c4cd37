/*
 * Checks parse_osrm_request, which turns an OSRM-style URL target into either an OsrmRequest or an
 * OsrmError carrying a code, a message and an HTTP status. Good targets go through ok, which
 * reports any error and then reads the request. Bad targets are checked for the exact OSRM code, a
 * 400 status and a non-empty message. Further tests cover the offset named in malformed-URL
 * messages, the per-service coordinate limits in PointLimits and the length cap on messages that
 * quote the input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "routing/router/osrm_request.h"

using namespace qb::routing;

namespace {

OsrmRequest ok(const std::string& target, PointLimits limits = {}) {
  auto r = parse_osrm_request(target, limits);
  // On an error the code and message are logged; std::get below then throws
  // std::bad_variant_access, which gtest reports as a failed test.
  if (auto* e = std::get_if<OsrmError>(&r)) ADD_FAILURE() << target << " -> " << e->code << ": " << e->message;
  return std::get<OsrmRequest>(r);
}

TEST(OsrmRequestParse, TheRequestsThePagesSend) {
  // Whole loop before a run; precompute; live route with a heading; current distance; optimise.
  const OsrmRequest loop = ok(
      "/route/v1/driving/7.4195,43.7315;7.4260,43.7400;7.4195,43.7315"
      "?overview=full&geometries=geojson&steps=true&annotations=true&continue_straight=true");
  EXPECT_EQ(loop.service, OsrmService::Route);
  // Coordinates are longitude,latitude pairs separated by ';'.
  EXPECT_EQ(loop.positions, (std::vector<Position>{{7.4195, 43.7315}, {7.426, 43.74}, {7.4195, 43.7315}}));
  EXPECT_EQ(loop.overview, Overview::Full);
  EXPECT_EQ(loop.geometries, GeometryFormat::GeoJson);
  EXPECT_TRUE(loop.steps);
  // annotations=true switches on all four kinds.
  EXPECT_EQ(loop.annotations, (AnnotationKinds{true, true, true, true}));

  const OsrmRequest live = ok("/route/v1/driving/7.42,43.73;7.43,43.74;7.44,43.75?overview=full&geometries=geojson"
                              "&steps=true&annotations=true&continue_straight=true&bearings=271%2C30%3B%3B");
  ASSERT_EQ(live.bearings.size(), 3u);
  EXPECT_EQ(live.bearings[0], (Bearing{271, 30}));
  EXPECT_FALSE(live.bearings[1]);
  EXPECT_FALSE(live.bearings[2]);

  const OsrmRequest current = ok("/route/v1/driving/7.42,43.73;7.43,43.74?overview=false");
  EXPECT_EQ(current.overview, Overview::False);
  EXPECT_FALSE(current.steps);

  const OsrmRequest trip =
      ok("/trip/v1/driving/7.42,43.73;7.43,43.74;7.42,43.73?source=first&destination=last&roundtrip=false&geometries=geojson");
  EXPECT_EQ(trip.service, OsrmService::Trip);
  EXPECT_TRUE(trip.fixed_first);
  EXPECT_TRUE(trip.fixed_last);
  EXPECT_FALSE(trip.roundtrip);
}

TEST(OsrmRequestParse, DefaultsAndOtherKeys) {
  // Signs, decimals and exponent notation are accepted ("1e0" reads as 1), and the car profile is
  // taken as well as driving.
  const OsrmRequest d = ok("/route/v1/car/-0.5,-10.25;1e0,2");
  EXPECT_EQ(d.positions, (std::vector<Position>{{-0.5, -10.25}, {1, 2}}));
  // Without overview or geometries, the defaults are Simplified and Polyline.
  EXPECT_EQ(d.overview, Overview::Simplified);
  EXPECT_EQ(d.geometries, GeometryFormat::Polyline);
  const OsrmRequest t = ok("/trip/v1/driving/1,2;3,4");
  // A trip defaults to a round trip with no fixed start.
  EXPECT_TRUE(t.roundtrip);
  EXPECT_FALSE(t.fixed_first);
  // radiuses ";unlimited" gives an empty first entry and infinity for the second. The empty pair
  // between "&&" is skipped, and annotations switches on only the kinds it names.
  const OsrmRequest r = ok("/route/v1/driving/1,2;3,4?radiuses=;unlimited&annotations=duration,speed&alternatives=2&"
                           "skip_waypoints=true&geometries=polyline6&&hints=;");
  ASSERT_EQ(r.radiuses.size(), 2u);
  EXPECT_FALSE(r.radiuses[0]);
  EXPECT_TRUE(std::isinf(*r.radiuses[1]));
  // duration and speed land at the second and fourth places of AnnotationKinds.
  EXPECT_EQ(r.annotations, (AnnotationKinds{false, true, false, true}));
  EXPECT_TRUE(r.skip_waypoints);
  EXPECT_EQ(r.geometries, GeometryFormat::Polyline6);
}

TEST(OsrmRequestParse, BadRequestsGiveOsrmErrors) {
  // InvalidUrl covers malformed paths and numbers: empty or odd coordinates, a trailing ';', nan,
  // inf, hex, a stray '%', extra segments and the walking profile. InvalidValue covers
  // out-of-range numbers and a single point. InvalidOptions covers lists whose length differs from
  // the coordinate count, and waypoints. InvalidQuery covers unknown keys, bad booleans or enums,
  // and keys of the other service.
  const std::pair<std::string, const char*> cases[] = {
      {"/route/v1/driving/1,2;;3,4", "InvalidUrl"},
      {"/route/v1/driving/1,2;3", "InvalidUrl"},
      {"/route/v1/driving/1,2;3,4,5", "InvalidUrl"},
      {"/route/v1/driving/1,2;3,4;", "InvalidUrl"},
      {"/route/v1/driving/nan,2;3,4", "InvalidUrl"},
      {"/route/v1/driving/1,inf;3,4", "InvalidUrl"},
      {"/route/v1/driving/0x1,2;3,4", "InvalidUrl"},
      {"/route/v1/driving/1,2;3,4%", "InvalidUrl"},
      {"/route/v1/driving", "InvalidUrl"},
      {"/route/v1/driving/1,2;3,4/extra", "InvalidUrl"},
      {"", "InvalidUrl"},
      {"/route/v1/driving/181,2;3,4", "InvalidValue"},
      {"/route/v1/driving/1,-90.5;3,4", "InvalidValue"},
      {"/route/v1/driving/1,2", "InvalidValue"},
      {"/table/v1/driving/1,2;3,4", "InvalidService"},
      {"/route/v2/driving/1,2;3,4", "InvalidVersion"},
      {"/route/v1/walking/1,2;3,4", "InvalidUrl"},
      {"/route/v1/driving/1,2;3,4?bearings=nan,30;", "InvalidQuery"},
      {"/route/v1/driving/1,2;3,4?bearings=90;", "InvalidQuery"},
      {"/route/v1/driving/1,2;3,4?bearings=400,30;", "InvalidValue"},
      {"/route/v1/driving/1,2;3,4?bearings=90,181;", "InvalidValue"},
      {"/route/v1/driving/1,2;3,4?bearings=90,30", "InvalidOptions"},
      {"/route/v1/driving/1,2;3,4?radiuses=5", "InvalidOptions"},
      {"/route/v1/driving/1,2;3,4?radiuses=-5;", "InvalidValue"},
      {"/route/v1/driving/1,2;3,4?overview=yes", "InvalidQuery"},
      {"/route/v1/driving/1,2;3,4?steps", "InvalidQuery"},
      {"/route/v1/driving/1,2;3,4?steps=1", "InvalidQuery"},
      {"/route/v1/driving/1,2;3,4?colour=red", "InvalidQuery"},
      {"/route/v1/driving/1,2;3,4?roundtrip=false", "InvalidQuery"},
      {"/route/v1/driving/1,2;3,4?annotations=nodes", "InvalidQuery"},
      {"/route/v1/driving/1,2;3,4?steps=%zz", "InvalidQuery"},
      {"/route/v1/driving/1,2;3,4?waypoints=0;1", "InvalidOptions"},
      {"/trip/v1/driving/1,2;3,4?roundtrip=false", "NotImplemented"},
      {"/trip/v1/driving/1,2;3,4?source=last", "InvalidQuery"},
  };
  for (const auto& [target, code] : cases) {
    auto r = parse_osrm_request(target, {});
    ASSERT_TRUE(std::holds_alternative<OsrmError>(r)) << target;
    const OsrmError& e = std::get<OsrmError>(r);
    EXPECT_EQ(e.code, code) << target << ": " << e.message;
    EXPECT_EQ(e.http_status, 400) << target;
    EXPECT_FALSE(e.message.empty()) << target;
  }
}

TEST(OsrmRequestParse, MalformedPathsNameThePosition) {
  const auto r = parse_osrm_request("/route/v1/driving/1,2;;3,4", {});
  // "/route/v1/driving/" is 18 characters and "1,2;" takes offsets 18 to 21, so the second ';'
  // sits at 0-based offset 22.
  EXPECT_EQ(std::get<OsrmError>(r).message, "URL string malformed close to position 22");
}

TEST(OsrmRequestParse, PointLimitsPerService) {
  std::string route = "/route/v1/driving/1,2";
  // Ten thousand coordinates against the default route limit of 2000.
  for (int i = 1; i < 10000; ++i) route += ";1,2";
  const auto r = parse_osrm_request(route, {});
  ASSERT_TRUE(std::holds_alternative<OsrmError>(r));
  EXPECT_EQ(std::get<OsrmError>(r).code, "TooBig");
  EXPECT_EQ(std::get<OsrmError>(r).message, "Too many coordinates: 10000 given, at most 2000 allowed");

  // The first field limits route and the second limits trip: three points pass for route but a
  // fourth fails, and three already fail for trip.
  const PointLimits limits{3, 2};
  EXPECT_TRUE(std::holds_alternative<OsrmRequest>(parse_osrm_request("/route/v1/driving/1,2;1,2;1,2", limits)));
  EXPECT_EQ(std::get<OsrmError>(parse_osrm_request("/route/v1/driving/1,2;1,2;1,2;1,2", limits)).code, "TooBig");
  EXPECT_EQ(std::get<OsrmError>(parse_osrm_request("/trip/v1/driving/1,2;1,2;1,2", limits)).code, "TooBig");
}

TEST(OsrmRequestParse, EchoedInputIsCutShort) {
  const std::string profile(5000, 'x');
  // Whatever the message quotes of the 5000-character profile, it stays under 100 characters.
  const auto r = parse_osrm_request("/route/v1/" + profile + "/1,2;3,4", {});
  EXPECT_LT(std::get<OsrmError>(r).message.size(), 100u);
}

}  // namespace
