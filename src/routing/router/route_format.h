#pragma once
// Shapes an engine route object the way a request asks: overview, geometry
// encoding, steps and per-segment annotations.
#include <string>

#include <nlohmann/json.hpp>

#include "routing/router/osrm_request.h"

namespace qb::routing {

// Google's encoded polyline of [lon, lat] pairs (5 or 6 decimals).
std::string encode_polyline(const nlohmann::json& coordinates, int precision);

// Douglas-Peucker: drops points closer than `tolerance_m` to the line kept.
nlohmann::json simplify_line(const nlohmann::json& coordinates, double tolerance_m);

// `route` has the engine's members; its legs gain "annotation" from
// `annotations` (one per leg) when the request asks for any.
void format_route(nlohmann::json& route, const OsrmRequest& request, const nlohmann::json& annotations);

}  // namespace qb::routing
