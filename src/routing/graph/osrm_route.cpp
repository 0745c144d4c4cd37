// RoutingGraph::synthesize_osrm_route: a node path as one route of the OSRM
// route format (steps, maneuvers, GeoJSON geometry).
#include <cmath>

#include "routing/graph/geo.h"
#include "routing/graph/maneuver.h"
#include "routing/graph/routing_graph.h"

namespace qb::routing {

namespace {

using nlohmann::json;

// A bearing change at or above this many degrees starts a new step even on the same road.
constexpr double kNewStepTurnDeg = 25.0;

// One hop of the path. When no edge leads from `from` to `to`, the duration and text ids stay 0.
struct PathEdge {
  double distance_m;
  double duration_s;
  std::uint32_t from, to;
  std::uint32_t name_id, ref_id, junction_id;
};

struct Step {
  std::size_t first, last;  // path-edge indexes, inclusive
};

// An out-of-range id gives an empty text; the static object keeps the returned reference valid.
const std::string& text_at(const std::vector<std::string>& strings, std::uint32_t id) {
  static const std::string kEmpty;
  return id < strings.size() ? strings[id] : kEmpty;
}

}  // namespace

// The bands are tested on the absolute turn: 30 is "slight right", -150 is "sharp left", and
// exactly 15 already counts as "slight".
std::string_view turn_modifier(double turn) {
  const double a = std::fabs(turn);
  if (a < 15) return "straight";
  if (a < 45) return turn > 0 ? "slight right" : "slight left";
  if (a < 135) return turn > 0 ? "right" : "left";
  if (a < 165) return turn > 0 ? "sharp right" : "sharp left";
  return "uturn";
}

nlohmann::json RoutingGraph::synthesize_osrm_route(const std::vector<std::uint32_t>& path) const {
  // With fewer than two nodes there is no edge, so the route is empty and has no legs.
  if (path.size() < 2) {
    return json{{"distance", 0.0},
                {"duration", 0.0},
                {"geometry", {{"type", "LineString"}, {"coordinates", json::array()}}},
                {"legs", json::array()}};
  }
  // GeoJSON order puts longitude before latitude.
  auto point = [this](std::uint32_t i) { return json::array({node_lon[i], node_lat[i]}); };

  std::vector<PathEdge> walked;
  std::vector<double> bearings;
  walked.reserve(path.size() - 1);
  bearings.reserve(path.size() - 1);
  for (std::size_t k = 0; k + 1 < path.size(); ++k) {
    const std::uint32_t u = path[k], v = path[k + 1];
    // The distance comes from the coordinates, not from the edge, and the duration is filled in
    // only if a matching edge is found.
    PathEdge pe{engine_distance_m(node_lat[u], node_lon[u], node_lat[v], node_lon[v]), 0.0, u, v, 0, 0, 0};
    // Of parallel edges, the first in the adjacency list names the step.
    for (const Edge& e : edges_of(u)) {
      if (e.to == v) {
        // cost_ms is in milliseconds, so dividing by 1000 gives seconds.
        pe.duration_s = e.cost_ms / 1000.0;
        pe.name_id = e.name_id;
        pe.ref_id = e.ref_id;
        pe.junction_id = e.junction_id;
        break;
      }
    }
    walked.push_back(pe);
    bearings.push_back(engine_bearing_deg(node_lat[u], node_lon[u], node_lat[v], node_lon[v]));
  }

  std::vector<Step> steps{{0, 0}};
  for (std::size_t k = 0; k + 1 < walked.size(); ++k) {
    const PathEdge &a = walked[k], &b = walked[k + 1];
    // A change in any of the three texts, or a bearing change of at least 25°, starts a step:
    // bearings 10 then 40 differ by 30, so the second edge begins a new step.
    const bool starts = a.name_id != b.name_id || a.ref_id != b.ref_id || a.junction_id != b.junction_id ||
                        std::fabs(normalize_angle_deg(bearings[k + 1] - bearings[k])) >= kNewStepTurnDeg;
    if (starts) steps.push_back({k + 1, k + 1});
    else steps.back().last = k + 1;
  }

  json step_list = json::array();
  double total_distance = 0, total_duration = 0;
  for (std::size_t s = 0; s < steps.size(); ++s) {
    const Step& step = steps[s];
    const PathEdge& first = walked[step.first];
    const double after = bearings[step.first];
    // The turn runs from the previous step's last edge to this step's first edge; the first step
    // uses its own bearing, so its turn is 0.
    const double before = s == 0 ? after : bearings[steps[s - 1].last];
    const double turn = normalize_angle_deg(after - before);
    const std::string& name = text_at(strings, first.name_id);
    const std::string& ref = text_at(strings, first.ref_id);

    std::string type, modifier(s == 0 ? "straight" : turn_modifier(turn));
    if (s == 0) {
      type = "depart";
    } else {
      const PathEdge& prev = walked[steps[s - 1].first];
      // Only the transition into a roundabout is typed "roundabout"; the later steps inside it are
      // typed like any other step.
      const bool enters_roundabout = text_at(strings, first.junction_id) == "roundabout" &&
                                     text_at(strings, prev.junction_id) != "roundabout";
      if (enters_roundabout) type = "roundabout";
      else if (name == text_at(strings, prev.name_id) && ref == text_at(strings, prev.ref_id) && !name.empty())
        type = std::fabs(turn) < 45 ? "continue" : "turn";
      else type = std::fabs(turn) < 15 ? "new name" : "turn";
    }

    double distance = 0, duration = 0;
    // The step's line starts at its first edge's start node and adds each edge's end node.
    json coords = json::array({point(first.from)});
    for (std::size_t k = step.first; k <= step.last; ++k) {
      distance += walked[k].distance_m;
      duration += walked[k].duration_s;
      coords.push_back(point(walked[k].to));
    }
    step_list.push_back({{"distance", distance},
                         {"duration", duration},
                         {"weight", duration},
                         {"name", name},
                         {"ref", ref},
                         {"mode", "driving"},
                         {"geometry", {{"type", "LineString"}, {"coordinates", std::move(coords)}}},
                         {"maneuver",
                          {{"type", type},
                           {"modifier", modifier},
                           {"bearing_before", std::round(before)},
                           {"bearing_after", std::round(after)},
                           {"location", point(first.from)}}},
                         {"intersections", json::array()}});
    total_distance += distance;
    total_duration += duration;
  }

  // The arrive step has zero length: its geometry repeats the final point, and it keeps the last
  // edge's bearing and texts.
  const PathEdge& last = walked.back();
  const double last_bearing = std::round(bearings.back());
  step_list.push_back({{"distance", 0.0},
                       {"duration", 0.0},
                       {"weight", 0.0},
                       {"name", text_at(strings, last.name_id)},
                       {"ref", text_at(strings, last.ref_id)},
                       {"mode", "driving"},
                       {"geometry", {{"type", "LineString"}, {"coordinates", json::array({point(last.to), point(last.to)})}}},
                       {"maneuver",
                        {{"type", "arrive"},
                         {"modifier", "straight"},
                         {"bearing_before", last_bearing},
                         {"bearing_after", last_bearing},
                         {"location", point(last.to)}}},
                       {"intersections", json::array()}});

  json geometry_coords = json::array();
  // The overall geometry lists every path node in order, repeats included.
  for (std::uint32_t i : path) geometry_coords.push_back(point(i));
  json leg = {{"distance", total_distance},
              {"duration", total_duration},
              {"weight", total_duration},
              {"summary", ""},
              {"steps", std::move(step_list)}};
  return json{{"distance", total_distance},
              {"duration", total_duration},
              {"weight", total_duration},
              {"weight_name", "duration"},
              {"geometry", {{"type", "LineString"}, {"coordinates", std::move(geometry_coords)}}},
              {"legs", json::array({std::move(leg)})}};
}

}  // namespace qb::routing
