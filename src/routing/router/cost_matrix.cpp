// One-to-many searches over the graph's public arrays. Kept in this one file
// so a change of the graph's storage touches nothing else of the router.
#include "routing/router/cost_matrix.h"

#include <algorithm>
#include <queue>
#include <thread>

namespace qb::routing {

namespace {

// Dijkstra's search from one node, stopped once every target is settled.
// The arrays are kept between rows and only the touched entries reset.
class OneToMany {
 public:
  explicit OneToMany(const RoutingGraph& g) : g_(g), time_(g.node_count(), kUnreached), target_(g.node_count(), 0) {}

  void row(std::uint32_t source, const std::vector<std::uint32_t>& nodes, std::int64_t* out) {
    std::size_t left = 0;
    for (std::uint32_t t : nodes)
      if (target_[t]++ == 0) ++left;
    using Entry = std::pair<std::uint64_t, std::uint32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    set(source, 0);
    open.emplace(0, source);
    while (!open.empty() && left > 0) {
      const auto [t, u] = open.top();
      open.pop();
      if (t != time_[u]) continue;  // stale entry
      if (target_[u] > 0) --left;  // each node settles once: entries are pushed only on strict gains
      for (const Edge& e : g_.adjacency[u]) {
        const std::uint64_t through = t + e.cost_ms;
        if (through < time_[e.to]) {
          set(e.to, through);
          open.emplace(through, e.to);
        }
      }
    }
    for (std::size_t j = 0; j < nodes.size(); ++j)
      out[j] = time_[nodes[j]] == kUnreached ? kNoConnection
                                             : static_cast<std::int64_t>(std::min<std::uint64_t>(time_[nodes[j]], kNoConnection));
    for (std::uint32_t v : touched_) time_[v] = kUnreached;
    touched_.clear();
    for (std::uint32_t v : nodes) target_[v] = 0;
  }

 private:
  void set(std::uint32_t v, std::uint64_t t) {
    if (time_[v] == kUnreached) touched_.push_back(v);
    time_[v] = t;
  }

  const RoutingGraph& g_;
  std::vector<std::uint64_t> time_;
  std::vector<std::uint32_t> target_;  // how many matrix points sit on each node
  std::vector<std::uint32_t> touched_;
};

}  // namespace

CostMatrix duration_matrix(const RoutingGraph& graph, const std::vector<std::uint32_t>& nodes, unsigned threads) {
  CostMatrix m(nodes.size());
  const std::size_t workers = std::max<std::size_t>(1, std::min<std::size_t>(threads, nodes.size()));
  auto work = [&](std::size_t first) {
    OneToMany search(graph);
    for (std::size_t i = first; i < nodes.size(); i += workers) search.row(nodes[i], nodes, &m.cells[i * nodes.size()]);
  };
  std::vector<std::thread> pool;
  for (std::size_t w = 1; w < workers; ++w) pool.emplace_back(work, w);
  work(0);
  for (auto& t : pool) t.join();
  return m;
}

}  // namespace qb::routing
