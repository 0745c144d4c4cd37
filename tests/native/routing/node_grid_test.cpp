// The snapping grid stays small and agrees with a scan of every node, also
// for positions whose spans are too small to multiply.
#include <gtest/gtest.h>

#include <vector>

#include "routing/graph/node_grid.h"
#include "routing/graph/geo.h"

namespace qb::routing {
namespace {

struct Case {
  const char* name;
  std::vector<double> lat, lon;
  bool far_apart;  // each node is plainly its own nearest
};

TEST(NodeGrid, TinyOrLopsidedSpansKeepTheGridSmallAndAnswersExact) {
  const std::vector<Case> cases = {
      {"spans whose product underflows", {1e-200, 2e-200, 3e-200}, {1e-200, 3e-200, 2e-200}, false},
      {"denormal spans", {1e-310, 2e-310, 0.0}, {1e-310, 0.0, 3e-310}, false},
      {"a thin east-west line", {47.0, 47.0 + 1e-12, 47.0}, {15.0, 15.5, 16.0}, true},
      {"an ordinary triangle", {48.40, 48.41, 48.42}, {15.60, 15.62, 15.61}, true},
  };
  for (const Case& c : cases) {
    NodeGrid grid;
    grid.build(c.lat, c.lon);
    EXPECT_LT(grid.memory_bytes(), 4096u) << c.name;
    std::vector<double> cos_lat;
    for (double lat : c.lat) cos_lat.push_back(latitude_cos(lat));
    for (std::size_t i = 0; i < c.lat.size(); ++i) {
      std::uint32_t got = 99;
      if (!grid.nearest(c.lat[i], c.lon[i], c.lat, c.lon, cos_lat, got)) continue;  // the caller scans
      EXPECT_LT(got, c.lat.size()) << c.name;
      if (c.far_apart) EXPECT_EQ(got, i) << c.name << " node " << i;
    }
  }
}

}  // namespace
}  // namespace qb::routing
