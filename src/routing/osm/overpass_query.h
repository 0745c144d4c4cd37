#pragma once
// The Overpass QL text asking for the drivable roads of a bounding box.
#include <string>

namespace qb::routing {

struct BoundingBox {
  double south, west, north, east;
};

// Shortest text that reads back to the same double, never in exponent form:
// 40.5, -75, 0.0000001.
std::string plain_decimal(double v);

std::string overpass_query(const BoundingBox& box);

}  // namespace qb::routing
