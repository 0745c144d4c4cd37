#pragma once
// Downloading the road data of a bounding box from the Overpass endpoints,
// with a fixed retry schedule.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"
#include "routing/osm/osm_data.h"
#include "routing/osm/overpass_query.h"

namespace qb::routing {

inline constexpr int kOverpassAttempts = 3;

struct OverpassSource {
  std::vector<std::string> endpoints;             // tried in order in every attempt
  std::function<void(std::chrono::seconds)> wait;  // the pause between attempts
  std::chrono::milliseconds timeout{120'000};      // per request
};

// The build-setting endpoints (primary, then mirror) and a real sleep.
OverpassSource default_overpass_source();

// The wait before `attempt` (2, 3, …): 2 s, 5 s, then 10 s.
std::chrono::seconds wait_before_attempt(int attempt);

Result<OsmData> fetch_osm_data(const BoundingBox& box, const OverpassSource& source);

}  // namespace qb::routing
