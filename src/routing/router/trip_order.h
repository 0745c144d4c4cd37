#pragma once
// The visiting order of a trip, from a matrix of travel times alone: cheapest
// insertion, then 2-opt and Or-opt moves until neither gains. Knows nothing of
// roads, so it is tested and benchmarked on plain matrices.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qb::routing {

// Travel time between unconnected points: large enough that any order using
// such a pair loses to one that does not, small enough that sums never overflow.
inline constexpr std::int64_t kNoConnection = std::int64_t{1} << 44;

// Square matrix of travel times, row = from, column = to.
struct CostMatrix {
  std::size_t n = 0;
  std::vector<std::int64_t> cells;

  explicit CostMatrix(std::size_t size) : n(size), cells(size * size, 0) {}
  std::int64_t at(std::size_t from, std::size_t to) const { return cells[from * n + to]; }
  std::int64_t& at(std::size_t from, std::size_t to) { return cells[from * n + to]; }
};

struct TripEnds {
  bool roundtrip = true;    // the trip returns from its last point to its first
  bool fixed_first = false;  // starts at point 0
  bool fixed_last = false;   // ends at point n-1 (before returning, on a round trip)
};

// Point indexes in visiting order. A round trip starts at point 0 unless only
// its last point is fixed. An open trip needs at least one fixed end.
std::vector<std::size_t> plan_trip(const CostMatrix& cost, TripEnds ends);

// Travel time of an order; a round trip includes the way back.
std::int64_t trip_cost(const CostMatrix& cost, const std::vector<std::size_t>& order, bool roundtrip);

}  // namespace qb::routing
