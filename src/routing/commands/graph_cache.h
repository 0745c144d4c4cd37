#pragma once
// The one graph held in memory: the one last built or loaded, with its route.
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "routing/graph/routing_graph.h"

namespace qb::routing {

struct CachedGraph {
  std::int32_t route_number;
  RoutingGraph graph;
};

struct GraphCache {
  std::mutex mutex;
  std::optional<CachedGraph> content;  // guarded by `mutex`
};

}  // namespace qb::routing
