#pragma once
// The engine's own distance, bearing and angle arithmetic. Route answers and
// graph costs depend on these exact formulas.
#include <cmath>
#include <cstdint>

namespace qb::routing {

inline constexpr double kRadPerDeg = 0.017453292519943295;

// Haversine with the arcsine form, Earth diameter 12742000 m.
double engine_distance_m(double lat1, double lon1, double lat2, double lon2);

// engine_distance_m with the cosines of both latitudes known (std::cos(lat * kRadPerDeg)):
// the same operations in the same order, so the same bits.
inline double engine_distance_with_cos_m(double lat1, double lon1, double cos1, double lat2, double lon2,
                                         double cos2) {
  const double s_lat = std::sin((lat2 - lat1) * kRadPerDeg / 2);
  const double s_lon = std::sin((lon2 - lon1) * kRadPerDeg / 2);
  const double h = s_lat * s_lat + cos1 * cos2 * s_lon * s_lon;
  return 12742000.0 * std::asin(std::sqrt(h));
}

inline double latitude_cos(double lat) { return std::cos(lat * kRadPerDeg); }

// Initial bearing from a to b in degrees, in [0, 360).
double engine_bearing_deg(double lat_a, double lon_a, double lat_b, double lon_b);

// A difference of angles folded into (-180, 180].
double normalize_angle_deg(double x);

// Truncation toward zero; NaN and negatives give 0, too large gives the maximum.
std::uint32_t saturating_u32(double v);
std::uint64_t saturating_u64(double v);

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t s = a + b;
  return s < a ? UINT64_MAX : s;
}

}  // namespace qb::routing
