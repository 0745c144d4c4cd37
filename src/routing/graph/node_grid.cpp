/*
 * Snaps a position to its nearest node through a uniform latitude/longitude grid. build sorts
 * every node with a finite, in-range position into roughly square cells of about two nodes each,
 * using a counting sort into cell_begin_ offsets and cell_nodes_. Other nodes go to odd_nodes_,
 * which nearest measures on every query. nearest scans square rings of cells outward from the
 * query's cell and stops once a lower bound on the distance of anything still unscanned exceeds
 * the best distance found. When build cannot hold any node, or the nodes span more than 90° of
 * longitude, rows_ stays 0 and nearest refuses, so the caller scans instead.
 */
#include "routing/graph/node_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "routing/graph/geo.h"

namespace qb::routing {

namespace {

constexpr double kNodesPerCell = 2.0;
// Rounding in the distances and bounds is far below a metre; the slack keeps
// every node that could win or tie inside the search.
constexpr double kSlackM = 1.0;
// Slack that grows with the distance, added to the fixed metre of slack at the stopping test.
constexpr double kSlackRelative = 1e-9;
// Beyond this longitude span a raw longitude difference may wrap round.
constexpr double kMaxLonSpanDeg = 90.0;

// Longitudes up to ±360 are accepted; anything not finite is left out of the grid.
bool holdable(double lat, double lon) {
  return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90.0 && std::fabs(lon) <= 360.0;
}

double sin2_half(double deg) {
  const double s = std::sin(deg * kRadPerDeg / 2);
  return s * s;
}

// A NaN or negative offset fails `i > 0` and maps to 0, and anything past the end maps to the last
// cell. With offset 2.5, step 1 and count 2, the floor is 2, which is clamped to 1.
std::int64_t clamped_index(double offset, double step, std::uint32_t count) {
  const double i = std::floor(offset / step);
  if (!(i > 0)) return 0;
  if (i >= count - 1) return count - 1;
  return static_cast<std::int64_t>(i);
}

}  // namespace

void NodeGrid::build(std::span<const double> lat, std::span<const double> lon) {
  *this = NodeGrid{};
  const std::size_t n = lat.size();
  double lat_min = 90, lat_max = -90, lon_min = 360, lon_max = -360;
  std::size_t held = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!holdable(lat[i], lon[i])) {
      odd_nodes_.push_back(static_cast<std::uint32_t>(i));
      continue;
    }
    ++held;
    lat_min = std::min(lat_min, lat[i]);
    lat_max = std::max(lat_max, lat[i]);
    lon_min = std::min(lon_min, lon[i]);
    lon_max = std::max(lon_max, lon[i]);
  }
  if (held == 0 || lon_max - lon_min > kMaxLonSpanDeg) {
    // With rows_ left at 0, nearest returns false for every query, so odd nodes need not be kept.
    odd_nodes_.clear();
    return;  // rows_ == 0: every snap scans
  }
  // Roughly square cells in metres, about kNodesPerCell nodes each.
  const double cells = std::max(1.0, static_cast<double>(held) / kNodesPerCell);
  const double h = lat_max - lat_min;
  // Scaling the longitude span by the cosine of the middle latitude makes the cells roughly square
  // on the ground; the 0.01 floor keeps the width positive near the poles.
  const double w = (lon_max - lon_min) * std::max(0.01, latitude_cos((lat_min + lat_max) / 2));
  double rows = 1, cols = 1;
  if (h > 0 && w > 0) {
    // Square roots first: h * w of two tiny spans underflows to 0, and a
    // zero side would ask for 65536 × 65536 cells.
    const double side = std::sqrt(h) * std::sqrt(w / cells);
    rows = std::ceil(h / side);
    cols = std::ceil(w / side);
  } else if (h > 0) {
    rows = cells;
  } else if (w > 0) {
    cols = cells;
  }
  rows = std::clamp(rows, 1.0, 65536.0);
  cols = std::clamp(cols, 1.0, 65536.0);
  // Whatever rounding did, never far more cells than nodes.
  const double max_cells = 4 * cells + 4;
  if (rows * cols > max_cells) {
    double& small = rows < cols ? rows : cols;
    double& large = rows < cols ? cols : rows;
    // Rows 1 and cols 100 with max_cells 20 become 1 × 20.
    small = std::min(small, std::floor(std::sqrt(max_cells)));
    large = std::max(1.0, std::min(large, std::floor(max_cells / small)));
  }
  rows_ = static_cast<std::uint32_t>(rows);
  cols_ = static_cast<std::uint32_t>(cols);
  lat0_ = lat_min;
  lon0_ = lon_min;
  // A zero span keeps the step at 1, so every offset of 0 lands in cell 0.
  dlat_ = h > 0 ? h / rows_ : 1.0;
  dlon_ = lon_max > lon_min ? (lon_max - lon_min) / cols_ : 1.0;
  // Cosine is smallest at whichever extreme latitude lies farther from the equator, so this bounds
  // every node's cosine from below.
  min_node_cos_ = std::max(0.0, std::min(latitude_cos(lat_min), latitude_cos(lat_max)));

  // Counting sort by cell keeps each cell's nodes in ascending order.
  const std::size_t cell_count = static_cast<std::size_t>(rows_) * cols_;
  std::vector<std::uint32_t> cell_of(n, UINT32_MAX);
  cell_begin_.assign(cell_count + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (!holdable(lat[i], lon[i])) continue;
    const auto c = static_cast<std::uint32_t>(clamped_index(lat[i] - lat0_, dlat_, rows_) * cols_ +
                                              clamped_index(lon[i] - lon0_, dlon_, cols_));
    cell_of[i] = c;
    // Counting into slot c + 1 makes the prefix sum below turn the counts into start offsets.
    ++cell_begin_[c + 1];
  }
  for (std::size_t c = 0; c < cell_count; ++c) cell_begin_[c + 1] += cell_begin_[c];
  cell_nodes_.resize(held);
  // Copy of the start offsets, used as write cursors.
  std::vector<std::uint32_t> fill(cell_begin_.begin(), cell_begin_.end() - 1);
  // Visiting nodes in index order leaves each cell's nodes ascending.
  for (std::size_t i = 0; i < n; ++i)
    if (cell_of[i] != UINT32_MAX) cell_nodes_[fill[cell_of[i]]++] = static_cast<std::uint32_t>(i);
}

bool NodeGrid::nearest(double lat, double lon, std::span<const double> node_lat, std::span<const double> node_lon,
                       std::span<const double> cos_lat, std::uint32_t& out) const {
  if (rows_ == 0 || !std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90.0) return false;
  // Queries more than 90° of longitude outside the grid are refused, because their raw longitude
  // differences might wrap.
  if (lon < lon0_ - kMaxLonSpanDeg || lon > lon0_ + cols_ * dlon_ + kMaxLonSpanDeg) return false;

  const double cos_q = latitude_cos(lat);
  std::uint32_t best = UINT32_MAX;
  double best_d = std::numeric_limits<double>::max();
  auto consider = [&](std::uint32_t i) {
    const double d = engine_distance_with_cos_m(lat, lon, cos_q, node_lat[i], node_lon[i], cos_lat[i]);
    // Ties go to the lower index, which matches the result of scanning every node.
    if (d < best_d || (d == best_d && i < best)) {
      best_d = d;
      best = i;
    }
  };
  for (std::uint32_t i : odd_nodes_) consider(i);

  // Ring r holds the cells r steps (in either direction) from the query's
  // cell; every node beyond ring r is at least r cells of latitude or of
  // longitude away, which bounds its distance from below.
  const std::int64_t qr = clamped_index(lat - lat0_, dlat_, rows_);
  const std::int64_t qc = clamped_index(lon - lon0_, dlon_, cols_);
  const std::int64_t rows = rows_, cols = cols_;
  // This product is no larger than the true product of the query's cosine and any grid node's
  // cosine, so it keeps the longitude term of the bound low enough.
  const double cos_pair = cos_q * min_node_cos_;
  for (std::int64_t r = 0;; ++r) {
    const std::int64_t r0 = qr - r, r1 = qr + r, c0 = qc - r, c1 = qc + r;
    // Once the ring lies outside the grid on all four sides, every cell has been scanned.
    if (r0 < 0 && r1 >= rows && c0 < 0 && c1 >= cols) break;
    if (r > 0 && best != UINT32_MAX) {
      // Nodes beyond ring r - 1 are at least r - 1 whole cells away in latitude or in longitude.
      const double gap_lat = static_cast<double>(r - 1) * dlat_, gap_lon = static_cast<double>(r - 1) * dlon_;
      const double by_lat = gap_lat >= 180.0 ? 1.0 : sin2_half(gap_lat);
      const double by_lon = gap_lon >= 180.0 ? 1.0 : cos_pair * sin2_half(gap_lon);
      // Either gap alone gives a haversine term no larger than the true one, so the smaller of the
      // two gives a distance that no unscanned node can beat.
      const double bound = 12742000.0 * std::asin(std::sqrt(std::min(1.0, std::min(by_lat, by_lon))));
      if (bound > best_d + kSlackM + best_d * kSlackRelative) break;
    }
    auto scan_cell = [&](std::int64_t row, std::int64_t col) {
      const std::size_t c = static_cast<std::size_t>(row * cols + col);
      for (std::uint32_t k = cell_begin_[c]; k < cell_begin_[c + 1]; ++k) consider(cell_nodes_[k]);
    };
    // Only the ring's border is visited: its first and last rows in full, and the other rows only
    // at the two edge columns.
    for (std::int64_t row = std::max<std::int64_t>(r0, 0); row <= std::min(r1, rows - 1); ++row) {
      if (row == r0 || row == r1) {
        for (std::int64_t col = std::max<std::int64_t>(c0, 0); col <= std::min(c1, cols - 1); ++col) scan_cell(row, col);
      } else {
        if (c0 >= 0) scan_cell(row, c0);
        // At r = 0, c0 equals c1, and this test keeps that cell from being scanned twice.
        if (c1 < cols && c1 != c0) scan_cell(row, c1);
      }
    }
  }
  // best is never set when every distance compares false (NaN), and then node 0 is returned.
  out = best == UINT32_MAX ? 0 : best;
  return true;
}

std::vector<std::uint32_t> NodeGrid::node_order(std::size_t node_count) const {
  std::vector<std::uint32_t> order;
  order.reserve(node_count);
  if (rows_ > 0) {
    order = cell_nodes_;
    order.insert(order.end(), odd_nodes_.begin(), odd_nodes_.end());
  }
  // If the grid was not built, or was built for a different node count, the order falls back to
  // node index order.
  if (order.size() != node_count) {
    order.resize(node_count);
    for (std::size_t i = 0; i < node_count; ++i) order[i] = static_cast<std::uint32_t>(i);
  }
  return order;
}

std::size_t NodeGrid::memory_bytes() const {
  return (cell_begin_.capacity() + cell_nodes_.capacity() + odd_nodes_.capacity()) * sizeof(std::uint32_t);
}

}  // namespace qb::routing
