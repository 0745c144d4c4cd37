#pragma once
// Answers parsed OSRM requests from one loaded graph. The graph is only read,
// so one router serves any number of threads at once.
#include <string_view>

#include <nlohmann/json.hpp>

#include "routing/graph/routing_graph.h"
#include "routing/router/osrm_request.h"

namespace qb::routing {

struct RouterSettings {
  PointLimits points;
  double max_snap_m = 1000;    // a position farther from every road node has no segment
  unsigned trip_threads = 1;   // workers for one trip's snapping, travel-time matrix and legs
};

struct OsrmAnswer {
  int http_status = 200;
  nlohmann::json body;
};

nlohmann::json error_body(const OsrmError& e);

class OsrmRouter {
 public:
  // The graph must have nodes and outlive the router.
  OsrmRouter(const RoutingGraph& graph, RouterSettings settings);

  OsrmAnswer answer(std::string_view target) const;
  OsrmAnswer answer(const OsrmRequest& request) const;

 private:
  OsrmAnswer route(const OsrmRequest& r) const;
  OsrmAnswer trip(const OsrmRequest& r) const;
  double snap_limit(const OsrmRequest& r, std::size_t i) const;
  bool beyond_area(const OsrmRequest& r, std::size_t i) const;

  const RoutingGraph& graph_;
  RouterSettings settings_;
  double south_, north_, west_, east_;
};

}  // namespace qb::routing
