/*
 * Builds a leg's per-edge annotation arrays by walking each consecutive node pair of the path. The
 * distance is the straight distance between the two nodes, and the duration is the cost of the
 * first edge from u to v. All arrays are filled together, and only the requested kinds are copied
 * into the result.
 */
#include "routing/router/leg_annotation.h"

#include <cmath>

#include "routing/graph/geo.h"

namespace qb::routing {

nlohmann::json leg_annotation(const RoutingGraph& graph, const std::vector<std::uint32_t>& path, AnnotationKinds kinds) {
  using nlohmann::json;
  json distance = json::array(), duration = json::array(), speed = json::array();
  for (std::size_t k = 0; k + 1 < path.size(); ++k) {
    const std::uint32_t u = path[k], v = path[k + 1];
    const double metres = engine_distance_m(graph.node_lat[u], graph.node_lon[u], graph.node_lat[v], graph.node_lon[v]);
    double seconds = 0;
    for (const Edge& e : graph.edges_of(u)) {
      if (e.to == v) {
        seconds = e.cost_ms / 1000.0;
        break;
      }
    }
    distance.push_back(metres);
    duration.push_back(seconds);
    // Speed is rounded to one decimal place: 125 m over 9 s gives 13.888…, which becomes 138.88…,
    // rounds to 139 and ends as 13.9. A zero duration, which includes a missing edge, gives speed
    // 0 rather than a division by zero.
    speed.push_back(seconds > 0 ? std::round(metres / seconds * 10) / 10 : 0.0);
  }
  json a = json::object();
  if (kinds.distance) a["distance"] = distance;
  if (kinds.duration) a["duration"] = duration;
  if (kinds.weight) a["weight"] = duration;
  if (kinds.speed) a["speed"] = speed;
  return a;
}

}  // namespace qb::routing
