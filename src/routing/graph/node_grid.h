#pragma once
// A uniform latitude/longitude grid over a graph's nodes for snapping. It
// only prunes: the distances compared are the engine's own, so the chosen
// node is the one a scan of every node picks, ties and all.
#include <cstdint>
#include <span>
#include <vector>

namespace qb::routing {

class NodeGrid {
 public:
  void build(std::span<const double> lat, std::span<const double> lon);

  // Sets `out` to the nearest node (lower index on ties; node 0 when no
  // distance is a number) and returns true, or returns false when the grid
  // cannot bound this position and every node must be scanned. `cos_lat`
  // holds latitude_cos of every node.
  bool nearest(double lat, double lon, std::span<const double> node_lat, std::span<const double> node_lon,
               std::span<const double> cos_lat, std::uint32_t& out) const;

  // Every node once, cell by cell (then the ones outside the grid): nodes
  // near each other on the ground sit near each other in this order.
  std::vector<std::uint32_t> node_order(std::size_t node_count) const;

  std::size_t memory_bytes() const;

 private:
  std::uint32_t rows_ = 0, cols_ = 0;
  double lat0_ = 0, lon0_ = 0, dlat_ = 1, dlon_ = 1;
  double min_node_cos_ = 0;
  std::vector<std::uint32_t> cell_begin_;  // rows_ * cols_ + 1 offsets into cell_nodes_
  std::vector<std::uint32_t> cell_nodes_;  // node indexes, by cell, ascending within a cell
  std::vector<std::uint32_t> odd_nodes_;   // positions the grid cannot hold; scanned every time
};

}  // namespace qb::routing
