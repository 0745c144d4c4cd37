/*
 * Connects the routing engine to the bridge: the host engine gets its data folder and a road
 * fetcher, and three commands call the build, route and probe functions. Building fetches roads,
 * builds and serializes a graph, writes it atomically to the route's file and only then puts it in
 * the shared cache. Routing reuses the cached graph when its route number matches, and otherwise
 * loads the file under the same lock. The cache mutex is held for the whole route computation, so
 * route computations on one engine run one at a time.
 */
#include "routing/commands/routing_commands.h"

#include <spdlog/spdlog.h>

#include <system_error>

#include "build_settings.h"
#include "local_cache/app_data_dir.h"

namespace qb::routing {

using bridge::ArgType;
using bridge::Args;
using bridge::Json;
using bridge::Runs;

std::shared_ptr<RoutingEngine> make_host_routing_engine(const std::string& overpass_server) {
  auto engine = std::make_shared<RoutingEngine>();
  engine->app_data = [] { return local_cache::app_data_dir(settings::kAppId); };
  OverpassSource source = default_overpass_source();
  // An empty server keeps the default endpoints; otherwise the one given replaces all of them.
  if (!overpass_server.empty()) source.endpoints = {overpass_server};
  engine->fetch = [source](const BoundingBox& box) { return fetch_osm_data(box, source); };
  return engine;
}

namespace {

// The flat members repeat parts of the route for pages that read no "route".
Json route_result(Json route) {
  // A missing or non-numeric member counts as 0.0, so a route without "distance" gives distance_m
  // 0.
  auto number = [&](const char* key) {
    auto it = route.find(key);
    return it != route.end() && it->is_number() ? it->get<double>() : 0.0;
  };
  Json result;
  // geometry and legs are read before route is moved into result, so these lines must stay in this
  // order.
  result["geometry"] = route.contains("geometry") ? route["geometry"] : Json();
  result["distance_m"] = number("distance");
  result["duration_s"] = number("duration");
  result["legs"] = route.contains("legs") ? route["legs"] : Json::array();
  result["route"] = std::move(route);
  return result;
}

}  // namespace

Result<Json> build_routing_graph(RoutingEngine& engine, std::int32_t route_number, const BoundingBox& box) {
  // The road data is dropped as soon as the graph is built.
  auto built = [&]() -> Result<RoutingGraph> {
    auto data = engine.fetch(box);
    if (!data) return Failure{data.error()};
    return RoutingGraph::build(data.value());
  }();
  if (!built) return Failure{built.error()};
  RoutingGraph graph = std::move(built).value();
  auto bytes = RoutingGraph::serialize(graph);
  if (!bytes) return Failure{bytes.error()};
  auto path = graph_path(engine.app_data, route_number);
  if (!path) return Failure{path.error()};
  // A failed write returns before the cache is touched, so a freshly built graph is never cached
  // without its file.
  if (auto written = write_file_atomically(path.value(), bytes.value()); !written) return Failure{written.error()};

  Json result{{"nodes", graph.node_count()}, {"edges", graph.edge_count()}, {"file_bytes", bytes.value().size()}};
  spdlog::info("build_routing_graph: route {}: {} nodes, {} edges, {} bytes", route_number, graph.node_count(),
               graph.edge_count(), bytes.value().size());
  // lock_guard throws std::system_error when the mutex cannot be locked; the build still reports
  // success.
  try {
    std::lock_guard lock(engine.cache.mutex);
    engine.cache.content = CachedGraph{route_number, std::move(graph)};
  } catch (const std::system_error& e) {
    // The file is written; the next computation loads it.
    spdlog::warn("build_routing_graph: graph cache left alone: {}", e.what());
  }
  return result;
}

Result<Json> compute_local_route(RoutingEngine& engine, std::int32_t route_number, const RouteRequest& req) {
  // Deferred locking lets a lock failure become a Failure result instead of an exception.
  std::unique_lock<std::mutex> lock(engine.cache.mutex, std::defer_lock);
  try {
    lock.lock();
  } catch (const std::system_error& e) {
    return Failure{std::string("Lock error: ") + e.what()};
  }
  auto& cached = engine.cache.content;
  // A miss is either an empty cache or another route's graph; loading replaces it, so alternating
  // between two routes reloads a file each time. A failed load leaves the cache as it was.
  if (!cached || cached->route_number != route_number) {
    auto path = graph_path(engine.app_data, route_number);
    if (!path) return Failure{path.error()};
    auto bytes = read_whole_file(path.value());
    if (!bytes) return Failure{"Graph not found: " + bytes.error()};
    auto graph = RoutingGraph::deserialize(bytes.value());
    if (!graph) return Failure{graph.error()};
    cached = CachedGraph{route_number, std::move(graph).value()};
  }
  // The reference stays valid because the lock is held until the function returns.
  const RoutingGraph& graph = cached->graph;
  auto path = find_route(graph, req.from_lat, req.from_lon, req.to_lat, req.to_lon, req.from_bearing_deg);
  if (!path) return Failure{path.error()};
  // The synthesis writes members in ascending key order; converting keeps it.
  return route_result(Json(graph.synthesize_osrm_route(path.value())));
}

// Only the magic is checked, so a file with the current magic counts as present whatever its body
// holds.
bool has_routing_graph(const RoutingEngine& engine, std::int32_t route_number) {
  auto path = graph_path(engine.app_data, route_number);
  return path && has_current_magic(path.value());
}

void add_commands(bridge::CommandTable& t, std::shared_ptr<RoutingEngine> engine) {
  t.add({"has_routing_graph", {{"routeNumber", ArgType::I32}}, Runs::Inline, [engine](const Args& a) -> Result<Json> {
           return Json(has_routing_graph(*engine, a.i32("routeNumber")));
         }});
  t.add({"build_routing_graph",
         {{"routeNumber", ArgType::I32},
          {"south", ArgType::F64},
          {"north", ArgType::F64},
          {"west", ArgType::F64},
          {"east", ArgType::F64}},
         Runs::Worker,
         [engine](const Args& a) -> Result<Json> {
           // The arguments go to BoundingBox as south, west, north, east, not in the order they
           // are declared.
           const BoundingBox box{a.f64("south"), a.f64("west"), a.f64("north"), a.f64("east")};
           auto r = build_routing_graph(*engine, a.i32("routeNumber"), box);
           // Failures are logged here and still returned to the page.
           if (!r) spdlog::warn("build_routing_graph: {}", r.error());
           return r;
         }});
  t.add({"compute_local_route",
         {{"routeNumber", ArgType::I32},
          {"fromLat", ArgType::F64},
          {"fromLon", ArgType::F64},
          {"toLat", ArgType::F64},
          {"toLon", ArgType::F64},
          {"fromBearingDeg", ArgType::F64, true}},
         Runs::Worker,
         [engine](const Args& a) -> Result<Json> {
           // The bearing is read through optional_f64, so an absent one reaches find_route as an
           // empty optional.
           const RouteRequest req{a.f64("fromLat"), a.f64("fromLon"), a.f64("toLat"), a.f64("toLon"),
                                  a.optional_f64("fromBearingDeg")};
           return compute_local_route(*engine, a.i32("routeNumber"), req);
         }});
}

}  // namespace qb::routing
