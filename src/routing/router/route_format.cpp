/*
 * Shapes a route for a request: encodes coordinates as polyline text, thins lines by distance in
 * metres, and rewrites a route object. format_route first edits each leg (steps emptied or their
 * geometries encoded, annotation attached), then drops, thins or keeps the overview geometry
 * before encoding it. Only the "legs" and "geometry" members are touched.
 */
#include "routing/router/route_format.h"

#include <cmath>

#include "routing/graph/geo.h"

namespace qb::routing {

using nlohmann::json;

namespace {

// Close enough to the line for an overview drawn at city scale.
constexpr double kSimplifyToleranceM = 5.0;
constexpr double kEarthRadiusM = 6371000.0;

// Doubling and inverting negatives puts the sign in the lowest bit; the value then goes out in
// 5-bit groups, lowest first, with 0x20 set on every group but the last and 63 added to keep it
// printable. For example, 17 gives u = 34, so the output is (0x20|2)+63 = 'a' and then 1+63 = '@'.
void encode_number(std::int64_t v, std::string& out) {
  std::uint64_t u = static_cast<std::uint64_t>(v) << 1;
  if (v < 0) u = ~u;
  while (u >= 0x20) {
    out.push_back(static_cast<char>((0x20 | (u & 0x1f)) + 63));
    u >>= 5;
  }
  out.push_back(static_cast<char>(u + 63));
}

// Metres from p to the segment a-b on a local flat projection around a.
double offset_m(const json& p, const json& a, const json& b) {
  const double lat0 = a[1].get<double>() * kRadPerDeg;
  auto x = [&](const json& q) { return (q[0].get<double>() - a[0].get<double>()) * kRadPerDeg * std::cos(lat0) * kEarthRadiusM; };
  auto y = [&](const json& q) { return (q[1].get<double>() - a[1].get<double>()) * kRadPerDeg * kEarthRadiusM; };
  const double bx = x(b), by = y(b), px = x(p), py = y(p);
  const double len2 = bx * bx + by * by;
  // Clamping t to 0..1 measures to the nearest point of the segment, not of the infinite line;
  // when a and b coincide, len2 is 0 and the distance is simply to a.
  double t = len2 > 0 ? (px * bx + py * by) / len2 : 0;
  t = std::fmax(0, std::fmin(1, t));
  return std::hypot(px - t * bx, py - t * by);
}

json encoded(const json& geometry, GeometryFormat f) {
  // GeoJSON keeps the whole geometry object, while the encoded forms replace the object with a
  // single string made from its coordinates.
  if (f == GeometryFormat::GeoJson) return geometry;
  return encode_polyline(geometry["coordinates"], f == GeometryFormat::Polyline6 ? 6 : 5);
}

}  // namespace

std::string encode_polyline(const json& coordinates, int precision) {
  const double scale = std::pow(10.0, precision);
  std::string out;
  // Each point is written as its difference from the previous one, so the first is measured from
  // zero; latitude goes before longitude although the input pairs are [lon, lat]. For example,
  // latitude 38.5 at precision 5 becomes 3850000.
  std::int64_t last_lat = 0, last_lon = 0;
  for (const json& p : coordinates) {
    const auto lat = static_cast<std::int64_t>(std::llround(p[1].get<double>() * scale));
    const auto lon = static_cast<std::int64_t>(std::llround(p[0].get<double>() * scale));
    encode_number(lat - last_lat, out);
    encode_number(lon - last_lon, out);
    last_lat = lat;
    last_lon = lon;
  }
  return out;
}

json simplify_line(const json& coordinates, double tolerance_m) {
  const std::size_t n = coordinates.size();
  // With two points or fewer there is nothing between the ends to drop.
  if (n < 3) return coordinates;
  std::vector<bool> keep(n, false);
  keep[0] = keep[n - 1] = true;
  // An explicit stack of index ranges replaces recursion, so long lines cannot exhaust the call
  // stack.
  std::vector<std::pair<std::size_t, std::size_t>> todo{{0, n - 1}};
  while (!todo.empty()) {
    const auto [first, last] = todo.back();
    todo.pop_back();
    double worst = 0;
    std::size_t at = first;
    for (std::size_t k = first + 1; k < last; ++k) {
      const double d = offset_m(coordinates[k], coordinates[first], coordinates[last]);
      // On ties the earliest point wins; a point exactly at the tolerance is dropped.
      if (d > worst) worst = d, at = k;
    }
    if (worst > tolerance_m) {
      keep[at] = true;
      todo.emplace_back(first, at);
      todo.emplace_back(at, last);
    }
  }
  json out = json::array();
  for (std::size_t k = 0; k < n; ++k)
    if (keep[k]) out.push_back(coordinates[k]);
  return out;
}

void format_route(json& route, const OsrmRequest& request, const json& annotations) {
  json& legs = route["legs"];
  for (std::size_t i = 0; i < legs.size(); ++i) {
    json& leg = legs[i];
    // Without steps the array is emptied; with GeoJSON the step geometries are already in the form
    // to send.
    if (!request.steps) {
      leg["steps"] = json::array();
    } else if (request.geometries != GeometryFormat::GeoJson) {
      for (json& step : leg["steps"]) step["geometry"] = encoded(step["geometry"], request.geometries);
    }
    // at(i) throws when fewer annotations than legs are given.
    if (request.annotations.any()) leg["annotation"] = annotations.at(i);
  }
  switch (request.overview) {
    // Returning here skips the encoding below, which would read a geometry that no longer exists.
    case Overview::False: route.erase("geometry"); return;
    case Overview::Simplified:
      route["geometry"]["coordinates"] = simplify_line(route["geometry"]["coordinates"], kSimplifyToleranceM);
      break;
    case Overview::Full: break;
  }
  route["geometry"] = encoded(route["geometry"], request.geometries);
}

}  // namespace qb::routing
