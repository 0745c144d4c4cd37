// A trip's travel-time matrix: one one-to-many search of the engine per row.
#include "routing/router/cost_matrix.h"

#include <algorithm>
#include <thread>

namespace qb::routing {

// Rows are dealt out round-robin: with n = 10 and threads = 4, worker 0 takes rows 0, 4 and 8, and
// worker 1 takes rows 1, 5 and 9. Each row writes its own cells, so no lock is needed. threads = 0
// still gives one worker, and n = 0 runs no rows.
CostMatrix duration_matrix(const RoutingGraph& graph, const std::vector<std::uint32_t>& nodes, unsigned threads) {
  CostMatrix m(nodes.size());
  const std::size_t n = nodes.size();
  const std::size_t workers = std::max<std::size_t>(1, std::min<std::size_t>(threads, n));
  auto work = [&](std::size_t first) {
    for (std::size_t i = first; i < n; i += workers) {
      const std::vector<std::uint64_t> row = graph.costs_from(nodes[i], nodes);
      // Unreached targets become kNoConnection. A finite cost at or above kNoConnection is also
      // clamped to kNoConnection, so it cannot be told apart from no road.
      for (std::size_t j = 0; j < n; ++j)
        m.cells[i * n + j] = row[j] == kUnreached
                                 ? kNoConnection
                                 : static_cast<std::int64_t>(std::min<std::uint64_t>(row[j], kNoConnection));
    }
  };
  std::vector<std::thread> pool;
  for (std::size_t w = 1; w < workers; ++w) pool.emplace_back(work, w);
  // The calling thread works as worker 0, so only workers - 1 extra threads are started.
  work(0);
  for (auto& t : pool) t.join();
  return m;
}

}  // namespace qb::routing
