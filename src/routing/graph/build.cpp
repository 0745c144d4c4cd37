// RoutingGraph::build: reduced road data → nodes, timed edges, string table.
#include <string_view>
#include <unordered_map>

#include "routing/graph/geo.h"
#include "routing/graph/routing_graph.h"

namespace qb::routing {

namespace {

constexpr double kMetresPerSecondPerMph = 0.44704;

double default_speed_mph(std::string_view highway) {
  static const std::unordered_map<std::string_view, double> kSpeeds = {
      {"motorway", 65},       {"motorway_link", 45},  {"trunk", 55},         {"trunk_link", 40},
      {"primary", 45},        {"primary_link", 30},   {"secondary", 35},     {"secondary_link", 25},
      {"tertiary", 30},       {"tertiary_link", 20},  {"residential", 25},   {"living_street", 15},
      {"service", 15}};
  auto it = kSpeeds.find(highway);
  return it == kSpeeds.end() ? 25.0 : it->second;
}

class StringTable {
 public:
  explicit StringTable(std::vector<std::string>& strings) : strings_(strings) {}
  std::uint32_t intern(const std::string& text) {
    if (text.empty()) return 0;
    auto [it, added] = index_.try_emplace(text, static_cast<std::uint32_t>(strings_.size()));
    if (added) strings_.push_back(text);
    return it->second;
  }

 private:
  std::vector<std::string>& strings_;
  std::unordered_map<std::string, std::uint32_t> index_;
};

}  // namespace

RoutingGraph RoutingGraph::build(const OsmData& data) {
  RoutingGraph g;
  const std::size_t n = data.nodes.size();
  g.node_lat.reserve(n);
  g.node_lon.reserve(n);
  std::unordered_map<std::int64_t, std::uint32_t> index_of;
  index_of.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    g.node_lat.push_back(data.nodes[i].lat);
    g.node_lon.push_back(data.nodes[i].lon);
    index_of.insert_or_assign(data.nodes[i].id, static_cast<std::uint32_t>(i));  // a repeated id: the later wins
  }
  g.adjacency.resize(n);
  g.strings = {""};
  StringTable table(g.strings);

  for (const OsmWay& way : data.ways) {
    const double mph = way.maxspeed_mph ? *way.maxspeed_mph : default_speed_mph(way.highway);
    Edge proto{};
    proto.name_id = table.intern(way.name);
    proto.ref_id = table.intern(way.ref);
    proto.highway_id = table.intern(way.highway);
    proto.junction_id = table.intern(way.junction);
    if (way.node_ids.size() < 2 || index_of.empty()) continue;
    for (std::size_t k = 0; k + 1 < way.node_ids.size(); ++k) {
      auto ia = index_of.find(way.node_ids[k]);
      auto ib = index_of.find(way.node_ids[k + 1]);
      if (ia == index_of.end() || ib == index_of.end()) continue;
      const std::uint32_t a = ia->second, b = ib->second;
      const double d = engine_distance_m(g.node_lat[a], g.node_lon[a], g.node_lat[b], g.node_lon[b]);
      proto.cost_ms = saturating_u32(d / (mph * kMetresPerSecondPerMph) * 1000.0);
      Edge to_b = proto, to_a = proto;
      to_b.to = b;
      to_a.to = a;
      switch (way.oneway) {
        case Oneway::Both:
          g.adjacency[a].push_back(to_b);
          g.adjacency[b].push_back(to_a);
          break;
        case Oneway::Forward: g.adjacency[a].push_back(to_b); break;
        case Oneway::Reverse: g.adjacency[b].push_back(to_a); break;
      }
    }
  }
  return g;
}

std::size_t RoutingGraph::edge_count() const {
  std::size_t total = 0;
  for (const auto& edges : adjacency) total += edges.size();
  return total;
}

}  // namespace qb::routing
