/*
 * Implements the engine's geometry: the plain distance calls the cosine-taking form so both give
 * identical bits, the bearing uses the atan2 initial-bearing formula, and the saturating
 * conversions clamp doubles into unsigned ranges.
 */
#include "routing/graph/geo.h"

#include <cmath>

namespace qb::routing {

double engine_distance_m(double lat1, double lon1, double lat2, double lon2) {
  return engine_distance_with_cos_m(lat1, lon1, latitude_cos(lat1), lat2, lon2, latitude_cos(lat2));
}

double engine_bearing_deg(double lat_a, double lon_a, double lat_b, double lon_b) {
  const double pa = lat_a * kRadPerDeg;
  const double pb = lat_b * kRadPerDeg;
  const double dl = (lon_b - lon_a) * kRadPerDeg;
  const double theta = std::atan2(std::sin(dl) * std::cos(pb), std::cos(pa) * std::sin(pb) - std::sin(pa) * std::cos(pb) * std::cos(dl));
  // Adding 360 before fmod maps atan2's (-180, 180] degrees into [0, 360); -90 becomes 270.
  return std::fmod(theta * 57.29577951308232 + 360.0, 360.0);
}

double normalize_angle_deg(double x) {
  double r = std::fmod(x, 360.0);
  // fmod keeps the sign of x, so -190 stays -190 here and becomes 170 below.
  if (r > 180.0) r -= 360.0;
  if (r <= -180.0) r += 360.0;
  return r;
}

std::uint32_t saturating_u32(double v) {
  if (!(v > 0)) return 0;  // negative or NaN
  if (v >= 4294967296.0) return UINT32_MAX;
  return static_cast<std::uint32_t>(v);
}

std::uint64_t saturating_u64(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(v);
}

}  // namespace qb::routing
