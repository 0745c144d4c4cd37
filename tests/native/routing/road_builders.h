#pragma once
// Small road networks for tests, laid out near the equator where a degree of
// latitude or longitude is the same length.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "routing/osm/osm_data.h"

namespace qb::routing::test {

// Degrees of arc for a distance in metres (engine distance along a meridian or the equator).
inline double deg(double metres) { return metres / 6371000.0 / 0.017453292519943295; }

inline OsmWay road(std::initializer_list<std::int64_t> ids, std::string name = "", std::string highway = "residential",
                   Oneway oneway = Oneway::Both) {
  OsmWay w;
  w.node_ids = ids;
  w.name = std::move(name);
  w.highway = std::move(highway);
  w.oneway = oneway;
  return w;
}

}  // namespace qb::routing::test
