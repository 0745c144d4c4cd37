#pragma once
// The three routing commands: build and store a route's graph, answer a
// route from it, and tell whether a current graph file exists.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/command_table.h"
#include "common/result.h"
#include "routing/commands/graph_cache.h"
#include "routing/commands/graph_store.h"
#include "routing/osm/fetch.h"

namespace qb::routing {

using FetchRoads = std::function<Result<OsmData>(const BoundingBox&)>;

struct RoutingEngine {
  AppDataFolder app_data;
  FetchRoads fetch;
  GraphCache cache;
};

// The host's engine: the platform application data folder and the Overpass
// endpoints of the build settings, or only `overpass_server` when given.
std::shared_ptr<RoutingEngine> make_host_routing_engine(const std::string& overpass_server = {});

struct RouteRequest {
  double from_lat, from_lon, to_lat, to_lon;
  std::optional<double> from_bearing_deg;
};

Result<bridge::Json> build_routing_graph(RoutingEngine& engine, std::int32_t route_number, const BoundingBox& box);
Result<bridge::Json> compute_local_route(RoutingEngine& engine, std::int32_t route_number, const RouteRequest& req);
bool has_routing_graph(const RoutingEngine& engine, std::int32_t route_number);

// has_routing_graph (inline), build_routing_graph and compute_local_route (worker).
void add_commands(bridge::CommandTable& table, std::shared_ptr<RoutingEngine> engine);

}  // namespace qb::routing
