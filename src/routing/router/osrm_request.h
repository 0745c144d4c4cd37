#pragma once
// The OSRM requests this server answers: /route/v1 and /trip/v1 for the
// driving profile, with the query keys the pages and common clients send.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qb::routing {

// An OSRM error answer: its "code", "message" and HTTP status.
struct OsrmError {
  std::string code;
  std::string message;
  int http_status = 400;
  bool operator==(const OsrmError&) const = default;
};

enum class OsrmService { Route, Trip };
enum class Overview { Simplified, Full, False };
enum class GeometryFormat { Polyline, Polyline6, GeoJson };

struct Position {
  double lon, lat;
  bool operator==(const Position&) const = default;
};

struct Bearing {
  double value, range;
  bool operator==(const Bearing&) const = default;
};

// Which per-segment arrays a leg's "annotation" carries.
struct AnnotationKinds {
  bool distance = false, duration = false, weight = false, speed = false;
  bool any() const { return distance || duration || weight || speed; }
  bool operator==(const AnnotationKinds&) const = default;
};

struct OsrmRequest {
  OsrmService service = OsrmService::Route;
  std::vector<Position> positions;
  Overview overview = Overview::Simplified;
  GeometryFormat geometries = GeometryFormat::Polyline;
  bool steps = false;
  AnnotationKinds annotations;
  bool skip_waypoints = false;
  std::vector<std::optional<Bearing>> bearings;  // empty, or one per position
  std::vector<std::optional<double>> radiuses;   // empty, or one per position; none is the server's limit
  // Trip only.
  bool roundtrip = true;
  bool fixed_first = false;  // source=first
  bool fixed_last = false;   // destination=last
  bool operator==(const OsrmRequest&) const = default;
};

struct PointLimits {
  std::size_t route = 2000;
  std::size_t trip = 500;
};

// Parses a request target ("/route/v1/driving/lon,lat;lon,lat?key=value&…").
// The point count is checked before any number is read, so an oversized
// request costs no more than a scan for ';'.
std::variant<OsrmRequest, OsrmError> parse_osrm_request(std::string_view target, const PointLimits& limits);

}  // namespace qb::routing
