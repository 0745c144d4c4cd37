#pragma once
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "routing/graph/routing_graph.h"
#include "routing/router/osrm_request.h"

namespace qb::routing {

// A leg's "annotation": one entry per path edge, with the edge the route
// synthesis uses (the first from u to v) so the sums match the leg's totals.
nlohmann::json leg_annotation(const RoutingGraph& graph, const std::vector<std::uint32_t>& path, AnnotationKinds kinds);

}  // namespace qb::routing
