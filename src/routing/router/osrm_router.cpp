/*
 * Answers OSRM route and trip requests against one RoutingGraph, producing an HTTP status and a
 * JSON body. answer() parses the target, rejects any position farther from the graph's bounding
 * box than its snap limit, and then calls route() or trip(). route() searches one path per
 * consecutive pair of positions. trip() snaps every position, builds a duration matrix, orders the
 * stops with plan_trip, and routes the legs in that order on worker threads. Both turn paths into
 * Leg values, which assemble() merges into one route object with annotations and formatting.
 */
#include "routing/router/osrm_router.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

#include "routing/graph/geo.h"
#include "routing/router/cost_matrix.h"
#include "routing/router/leg_annotation.h"
#include "routing/router/route_format.h"
#include "routing/router/trip_order.h"

namespace qb::routing {

using nlohmann::json;

namespace {

OsrmAnswer failure(const OsrmError& e) { return {e.http_status, error_body(e)}; }

// f(i) for every i below n, shared out among up to `threads` workers.
template <class F>
void parallel_for(std::size_t n, unsigned threads, F&& f) {
  // There are min(threads, n) workers, at least 1, and worker w takes indices w, w + workers, and
  // so on. For n = 5 and 2 threads, the caller runs 0, 2 and 4 while one new thread runs 1 and 3.
  // With n = 0, nothing runs.
  const std::size_t workers = std::max<std::size_t>(1, std::min<std::size_t>(threads, n));
  auto work = [&](std::size_t first) {
    for (std::size_t i = first; i < n; i += workers) f(i);
  };
  std::vector<std::thread> pool;
  for (std::size_t w = 1; w < workers; ++w) pool.emplace_back(work, w);
  // The calling thread acts as worker 0, so only workers - 1 threads are started. Concurrent calls
  // of f for different i must not interfere.
  work(0);
  for (auto& t : pool) t.join();
}

OsrmError no_segment(std::size_t i) {
  return {"NoSegment", "Could not find a matching segment for coordinate " + std::to_string(i)};
}

struct Leg {
  std::vector<std::uint32_t> path;
  json leg;
  json coordinates;
};

json point(const RoutingGraph& g, std::uint32_t node) { return json::array({g.node_lon[node], g.node_lat[node]}); }

// Both ends on one node: the engine gives no leg, but a route has one leg per
// pair of positions, so it is a leg of length zero.
Leg standing_leg(const RoutingGraph& g, std::uint32_t node) {
  // Each step's geometry repeats the node twice, so it stays a two-point line of zero length.
  auto step = [&](const char* type) {
    return json{{"distance", 0.0},
                {"duration", 0.0},
                {"weight", 0.0},
                {"name", ""},
                {"ref", ""},
                {"mode", "driving"},
                {"geometry", {{"type", "LineString"}, {"coordinates", {point(g, node), point(g, node)}}}},
                {"maneuver",
                 {{"type", type},
                  {"modifier", "straight"},
                  {"bearing_before", 0.0},
                  {"bearing_after", 0.0},
                  {"location", point(g, node)}}},
                {"intersections", json::array()}};
  };
  json leg{{"distance", 0.0},
           {"duration", 0.0},
           {"weight", 0.0},
           {"summary", ""},
           {"steps", json::array({step("depart"), step("arrive")})}};
  // The coordinates also repeat the node. assemble drops the first point of every leg after the
  // first, so a standing leg there still adds one point.
  return {{node}, std::move(leg), json::array({point(g, node), point(g, node)})};
}

Leg make_leg(const RoutingGraph& g, std::vector<std::uint32_t> path) {
  // A one-node path means both ends snapped to the same node. front() needs a non-empty path.
  if (path.size() < 2) return standing_leg(g, path.front());
  json route = g.synthesize_osrm_route(path);
  // Only the first leg and the geometry's coordinate array are kept from the engine's route
  // object; both are moved out.
  return {std::move(path), std::move(route["legs"][0]), std::move(route["geometry"]["coordinates"])};
}

// The route object of consecutive legs; one leg gives the engine's own object.
json assemble(const RoutingGraph& g, std::vector<Leg> legs, const OsrmRequest& request) {
  double distance = 0, duration = 0;
  json::array_t coordinates;
  json leg_list = json::array(), annotations = json::array();
  for (Leg& l : legs) {
    distance += l.leg["distance"].get<double>();
    duration += l.leg["duration"].get<double>();
    // Consecutive legs share their joining point.
    auto& points = l.coordinates.get_ref<json::array_t&>();
    auto from = points.begin();
    // The first leg keeps all its points, and each later leg drops its first point because it
    // repeats the previous leg's last. Legs of 3, 4 and 2 points give 3 + 3 + 1 = 7.
    if (!coordinates.empty() && from != points.end()) ++from;
    coordinates.insert(coordinates.end(), std::make_move_iterator(from), std::make_move_iterator(points.end()));
    // Annotations are pushed once per leg from that leg's node path, so they stay aligned with
    // leg_list.
    if (request.annotations.any()) annotations.push_back(leg_annotation(g, l.path, request.annotations));
    leg_list.push_back(std::move(l.leg));
  }
  // The weight is the duration, to match weight_name "duration".
  json route{{"distance", distance},
             {"duration", duration},
             {"weight", duration},
             {"weight_name", "duration"},
             {"geometry", {{"type", "LineString"}, {"coordinates", json(std::move(coordinates))}}},
             {"legs", std::move(leg_list)}};
  format_route(route, request, annotations);
  return route;
}

json waypoint(const RoutingGraph& g, const Position& p, std::uint32_t node, const json& name) {
  // The distance runs from the requested position to the node it snapped to.
  return json{{"distance", engine_distance_m(p.lat, p.lon, g.node_lat[node], g.node_lon[node])},
              {"name", name},
              {"location", point(g, node)}};
}

// The road a position joins: the first step of the leg leaving it, or the
// arrival of the leg reaching it.
const json& departing_name(const Leg& l) { return l.leg["steps"].front()["name"]; }
const json& arriving_name(const Leg& l) { return l.leg["steps"].back()["name"]; }

// Names the positions cut off from the first one, so the office can find the stop at fault.
OsrmError unconnected_trip(const CostMatrix& m) {
  // A position counts as cut off when either direction between it and coordinate 0 has no
  // connection. If only position 2 of three is unreachable, the message ends "coordinate 2 and
  // back".
  std::string cut_off;
  for (std::size_t i = 1; i < m.n; ++i)
    if (m.at(0, i) >= kNoConnection || m.at(i, 0) >= kNoConnection) cut_off += (cut_off.empty() ? "" : ", ") + std::to_string(i);
  if (cut_off.empty()) return {"NoTrips", "No trip visits every coordinate"};
  // The list is cut at the last comma within the first 200 characters, so the message stays
  // bounded however many stops fail.
  if (cut_off.size() > 200) cut_off = cut_off.substr(0, cut_off.rfind(',', 200)) + ", ...";
  return {"NoTrips", "No trip visits every coordinate: no road leads from coordinate 0 to coordinate " + cut_off +
                         " and back"};
}

}  // namespace

json error_body(const OsrmError& e) { return json{{"code", e.code}, {"message", e.message}}; }

OsrmRouter::OsrmRouter(const RoutingGraph& graph, RouterSettings settings)
    : graph_(graph), settings_(settings) {
  // The box comes from the extreme node coordinates, which needs at least one node; main refuses
  // an empty graph.
  const auto [s, n] = std::minmax_element(graph.node_lat.begin(), graph.node_lat.end());
  const auto [w, e] = std::minmax_element(graph.node_lon.begin(), graph.node_lon.end());
  south_ = *s, north_ = *n, west_ = *w, east_ = *e;
}

OsrmAnswer OsrmRouter::answer(std::string_view target) const {
  auto parsed = parse_osrm_request(target, settings_.points);
  if (const auto* e = std::get_if<OsrmError>(&parsed)) return failure(*e);
  return answer(std::get<OsrmRequest>(parsed));
}

OsrmAnswer OsrmRouter::answer(const OsrmRequest& r) const {
  for (std::size_t i = 0; i < r.positions.size(); ++i)
    if (beyond_area(r, i)) return failure(no_segment(i));
  return r.service == OsrmService::Route ? route(r) : trip(r);
}

double OsrmRouter::snap_limit(const OsrmRequest& r, std::size_t i) const {
  // A per-position radius applies only when radiuses were given and that entry is set. Otherwise
  // the server's max_snap_m applies.
  return !r.radiuses.empty() && r.radiuses[i] ? *r.radiuses[i] : settings_.max_snap_m;
}

// Farther from the graph's bounding box than the snap limit: no node can be near.
bool OsrmRouter::beyond_area(const OsrmRequest& r, std::size_t i) const {
  const Position& p = r.positions[i];
  // Clamping gives the nearest point of the box, so a position inside the box is at distance 0 and
  // is never rejected here.
  const double lat = std::clamp(p.lat, south_, north_), lon = std::clamp(p.lon, west_, east_);
  return engine_distance_m(p.lat, p.lon, lat, lon) > snap_limit(r, i);
}

OsrmAnswer OsrmRouter::route(const OsrmRequest& r) const {
  const auto& pos = r.positions;
  auto too_far = [&](std::size_t i, std::uint32_t node) {
    return engine_distance_m(pos[i].lat, pos[i].lon, graph_.node_lat[node], graph_.node_lon[node]) > snap_limit(r, i);
  };
  std::vector<Leg> legs;
  for (std::size_t i = 0; i + 1 < pos.size(); ++i) {
    std::optional<double> heading;
    // Only the bearing's value is passed to the search; its range is not used.
    if (!r.bearings.empty() && r.bearings[i]) heading = r.bearings[i]->value;
    auto path = find_route(graph_, pos[i].lat, pos[i].lon, pos[i + 1].lat, pos[i + 1].lon, heading);
    // When no path is found, each end is snapped separately. This tells an end too far from any
    // road (NoSegment) apart from two ends that are not connected (NoRoute).
    if (!path) {
      if (too_far(i, graph_.snap(pos[i].lat, pos[i].lon))) return failure(no_segment(i));
      if (too_far(i + 1, graph_.snap(pos[i + 1].lat, pos[i + 1].lon))) return failure(no_segment(i + 1));
      return failure({"NoRoute", "No route found between coordinates " + std::to_string(i) + " and " +
                                     std::to_string(i + 1)});
    }
    // A path can be found and still start or end at a node beyond the snap limit, which is also
    // NoSegment.
    if (too_far(i, path.value().front())) return failure(no_segment(i));
    if (too_far(i + 1, path.value().back())) return failure(no_segment(i + 1));
    legs.push_back(make_leg(graph_, std::move(path).value()));
  }
  json body{{"code", "Ok"}};
  if (!r.skip_waypoints) {
    json waypoints = json::array();
    for (std::size_t i = 0; i < pos.size(); ++i) {
      const bool last = i + 1 == pos.size();
      // Position i takes the start of leg i, and the last position takes the end of the final leg.
      // With 3 positions and 2 legs, position 2 uses the last node of legs[1].
      const Leg& l = legs[last ? i - 1 : i];
      waypoints.push_back(waypoint(graph_, pos[i], last ? l.path.back() : l.path.front(),
                                   last ? arriving_name(l) : departing_name(l)));
    }
    body["waypoints"] = std::move(waypoints);
  }
  body["routes"] = json::array({assemble(graph_, std::move(legs), r)});
  return {200, std::move(body)};
}

OsrmAnswer OsrmRouter::trip(const OsrmRequest& r) const {
  const auto& pos = r.positions;
  const std::size_t n = pos.size();
  const unsigned threads = settings_.trip_threads;
  std::vector<std::uint32_t> nodes(n);
  // Each worker writes only its own slot of nodes, so the snaps can run in parallel.
  parallel_for(n, threads, [&](std::size_t i) { nodes[i] = graph_.snap(pos[i].lat, pos[i].lon); });
  for (std::size_t i = 0; i < n; ++i)
    if (engine_distance_m(pos[i].lat, pos[i].lon, graph_.node_lat[nodes[i]], graph_.node_lon[nodes[i]]) >
        snap_limit(r, i))
      return failure(no_segment(i));
  const CostMatrix matrix = duration_matrix(graph_, nodes, threads);
  const auto order = plan_trip(matrix, {r.roundtrip, r.fixed_first, r.fixed_last});
  // A cost of kNoConnection or more means the chosen order crosses a pair with no connection. The
  // error then names the positions cut off from coordinate 0.
  if (trip_cost(matrix, order, r.roundtrip) >= kNoConnection) return failure(unconnected_trip(matrix));

  // A round trip has n legs, the last returning to order[0] through (k + 1) % n: with n = 4, leg 3
  // runs from order[3] to order[0]. An open trip has n - 1 legs.
  const std::size_t leg_count = r.roundtrip ? n : n - 1;
  std::vector<std::optional<Leg>> found(leg_count);
  parallel_for(leg_count, threads, [&](std::size_t k) {
    auto path = graph_.route_with_constraints(nodes[order[k]], nodes[order[(k + 1) % n]], {});
    // Each leg writes only its own slot. A slot left empty means no path was found, and that fails
    // the whole trip below.
    if (path) found[k] = make_leg(graph_, std::move(*path));
  });
  std::vector<Leg> legs;
  for (auto& leg : found) {
    if (!leg) return failure(unconnected_trip(matrix));
    legs.push_back(std::move(*leg));
  }
  json waypoints = json::array();
  for (std::size_t i = 0; i < n; ++i) {
    // at is the position's place in the visiting order and becomes its waypoint_index. In an open
    // trip the last stop has at == legs.size() and takes the arrival name of the final leg.
    const auto at = static_cast<std::size_t>(std::find(order.begin(), order.end(), i) - order.begin());
    const json& name = at < legs.size() ? departing_name(legs[at]) : arriving_name(legs.back());
    json w = waypoint(graph_, pos[i], nodes[i], name);
    w["waypoint_index"] = at;
    w["trips_index"] = 0;
    waypoints.push_back(std::move(w));
  }
  json body{{"code", "Ok"}, {"trips", json::array({assemble(graph_, std::move(legs), r)})}};
  // The waypoints are always built, but they are attached only when they were not skipped.
  if (!r.skip_waypoints) body["waypoints"] = std::move(waypoints);
  return {200, std::move(body)};
}

}  // namespace qb::routing
