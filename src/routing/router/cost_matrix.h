#pragma once
// Travel times between graph nodes for trips, one search per row.
#include <cstdint>
#include <vector>

#include "routing/graph/routing_graph.h"
#include "routing/router/trip_order.h"

namespace qb::routing {

// Row i holds the fastest times in ms from nodes[i] to every node of `nodes`
// (kNoConnection where no road leads). Rows are shared among `threads` workers.
CostMatrix duration_matrix(const RoutingGraph& graph, const std::vector<std::uint32_t>& nodes, unsigned threads);

}  // namespace qb::routing
