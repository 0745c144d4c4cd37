// RoutingGraph::build: reduced road data → nodes, timed edges, string table.
#include <string_view>
#include <unordered_map>

#include "routing/graph/geo.h"
#include "routing/graph/routing_graph.h"

namespace qb::routing {

namespace {

// Metres per second in one mile per hour; mph speeds become m/s through it.
constexpr double kMetresPerSecondPerMph = 0.44704;

// Any unlisted highway kind, the empty one included, falls back to 25 mph.
double default_speed_mph(std::string_view highway) {
  static const std::unordered_map<std::string_view, double> kSpeeds = {
      {"motorway", 65},       {"motorway_link", 45},  {"trunk", 55},         {"trunk_link", 40},
      {"primary", 45},        {"primary_link", 30},   {"secondary", 35},     {"secondary_link", 25},
      {"tertiary", 30},       {"tertiary_link", 20},  {"residential", 25},   {"living_street", 15},
      {"service", 15}};
  auto it = kSpeeds.find(highway);
  return it == kSpeeds.end() ? 25.0 : it->second;
}

// Interns texts into the graph's string vector: the same text always gets the same index, and the
// empty text gets 0 without being stored, so slot 0 must already hold it.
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
  g.strings = {""};
  StringTable table(g.strings);

  // Texts are interned in way order, also for ways that give no edge; the
  // segments are resolved once and then counted and placed in two passes.
  struct Segment {
    std::uint32_t a, b, cost_ms;
    std::uint32_t way;
  };
  // protos[w] holds way w's text ids and stays aligned with data.ways, since every way pushes one
  // even when it gives no segment.
  std::vector<Edge> protos;
  protos.reserve(data.ways.size());
  std::vector<Segment> segments;
  // out_degree[i + 1] counts the edges leaving node i; the extra leading slot lets the prefix sum
  // below yield the start offsets.
  std::vector<std::uint64_t> out_degree(n + 1, 0);
  for (std::size_t w = 0; w < data.ways.size(); ++w) {
    const OsmWay& way = data.ways[w];
    Edge proto{};
    proto.name_id = table.intern(way.name);
    proto.ref_id = table.intern(way.ref);
    proto.highway_id = table.intern(way.highway);
    proto.junction_id = table.intern(way.junction);
    protos.push_back(proto);
    // A way with fewer than two nodes, or an empty node list, gives no segment, though its texts
    // are already interned.
    if (way.node_ids.size() < 2 || index_of.empty()) continue;
    const double mph = way.maxspeed_mph ? *way.maxspeed_mph : default_speed_mph(way.highway);
    for (std::size_t k = 0; k + 1 < way.node_ids.size(); ++k) {
      auto ia = index_of.find(way.node_ids[k]);
      auto ib = index_of.find(way.node_ids[k + 1]);
      // A segment touching a node id absent from data.nodes is skipped.
      if (ia == index_of.end() || ib == index_of.end()) continue;
      const std::uint32_t a = ia->second, b = ib->second;
      const double d = engine_distance_m(g.node_lat[a], g.node_lon[a], g.node_lat[b], g.node_lon[b]);
      // The cost is in milliseconds: 1000 m at 25 mph (11.176 m/s) is 89.477 s, so 89477 ms. A
      // maxspeed of 0 divides to infinity and saturates to the maximum, or to 0 when the distance
      // is also 0 (NaN).
      segments.push_back({a, b, saturating_u32(d / (mph * kMetresPerSecondPerMph) * 1000.0), static_cast<std::uint32_t>(w)});
      // A forward-only way adds a→b, a reverse-only way b→a, and any other value both.
      if (way.oneway != Oneway::Reverse) ++out_degree[a + 1];
      if (way.oneway != Oneway::Forward) ++out_degree[b + 1];
    }
  }
  // After the prefix sum out_degree[i] is node i's first edge slot and out_degree[n] the total;
  // degrees 2, 0, 1 give 0, 2, 2, 3.
  for (std::size_t i = 0; i < n; ++i) out_degree[i + 1] += out_degree[i];
  // edge_begin keeps the offsets before out_degree becomes the per-node write cursors of the
  // placement pass.
  g.edge_begin = out_degree;
  g.edges.resize(g.edge_begin.back());
  // Within a node, edges keep the order in which their segments were collected.
  for (const Segment& s : segments) {
    Edge e = protos[s.way];
    e.cost_ms = s.cost_ms;
    const Oneway oneway = data.ways[s.way].oneway;
    if (oneway != Oneway::Reverse) {
      e.to = s.b;
      g.edges[out_degree[s.a]++] = e;
    }
    if (oneway != Oneway::Forward) {
      e.to = s.a;
      g.edges[out_degree[s.b]++] = e;
    }
  }
  g.index_nodes();
  return g;
}

RoutingGraph RoutingGraph::from_lists(std::vector<double> lat, std::vector<double> lon,
                                      const std::vector<std::vector<Edge>>& lists, std::vector<std::string> strings) {
  RoutingGraph g;
  g.node_lat = std::move(lat);
  g.node_lon = std::move(lon);
  g.strings = std::move(strings);
  // edge_begin starts at 0 and gains one end offset per list, so list i holds node i's edges.
  g.edge_begin.assign(1, 0);
  for (const auto& list : lists) {
    g.edges.insert(g.edges.end(), list.begin(), list.end());
    g.edge_begin.push_back(g.edges.size());
  }
  // Nodes beyond the given lists have no edges.
  if (g.edge_begin.size() < g.node_lat.size() + 1) g.edge_begin.resize(g.node_lat.size() + 1, g.edges.size());
  g.index_nodes();
  return g;
}

void RoutingGraph::index_nodes() { index = NodeIndex::of(*this); }

// Arrays filled front to back grow by push_back into reserved space, which
// touches each page once instead of zeroing it first.
NodeIndex NodeIndex::of(const RoutingGraph& g) {
  NodeIndex ix;
  const std::size_t n = g.node_count();
  ix.cos_lat.reserve(n);
  for (std::size_t i = 0; i < n; ++i) ix.cos_lat.push_back(latitude_cos(g.node_lat[i]));
  ix.grid.build(g.node_lat, g.node_lon);
  // node_at[p] is the node at grid position p and position_of is its inverse, so arc targets are
  // positions, not node ids.
  const std::vector<std::uint32_t> node_at = ix.grid.node_order(n);
  ix.position_of.resize(n);
  ix.places.reserve(n);
  ix.first_arc.reserve(n + 1);
  ix.arcs.reserve(g.edges.size());
  for (std::uint32_t p = 0; p < n; ++p) ix.position_of[node_at[p]] = p;
  ix.first_arc.push_back(0);
  // Places and arcs are laid out in grid order; first_arc[p] to first_arc[p + 1] spans the arcs of
  // the node at position p.
  for (std::uint32_t p = 0; p < n; ++p) {
    const std::uint32_t v = node_at[p];
    ix.places.push_back({g.node_lat[v], g.node_lon[v], ix.cos_lat[v], v});
    for (const Edge& e : g.edges_of(v)) ix.arcs.push_back({ix.position_of[e.to], e.cost_ms});
    ix.first_arc.push_back(ix.arcs.size());
  }
  return ix;
}

}  // namespace qb::routing
