/*
 * Measures plan_trip, which orders the stops of a trip from a CostMatrix of travel times and a
 * TripEnds, against two references built here. For ten stops the reference is an exact Held-Karp
 * optimum; for a hundred it is a greedy nearest-neighbour order. Random road-like matrices come
 * from a seeded std::mt19937, so every run sees the same instances. Small hand-built matrices then
 * check that asymmetric costs pick the direction, that fixed ends hold even when dearer, that
 * missing links show in trip_cost, and that one or two stops keep input order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>

#include "routing/router/trip_order.h"

using namespace qb::routing;

namespace {

// Road-like travel times: straight-line time between random points, each
// direction slowed by its own factor (one-way streets, hills, detours).
CostMatrix road_like(std::size_t n, std::mt19937& rng) {
  std::uniform_real_distribution<double> coord(0, 10000), detour(1.0, 1.4);
  std::vector<double> x(n), y(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = coord(rng), y[i] = coord(rng);
  CostMatrix m(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      if (i != j) m.at(i, j) = static_cast<std::int64_t>(std::hypot(x[i] - x[j], y[i] - y[j]) * detour(rng) * 100);
  return m;
}

// Exact optimum by Held-Karp over paths from point 0. A round trip closes
// back to 0; an open trip ends at n-1 when `fixed_last`, anywhere otherwise.
std::int64_t held_karp(const CostMatrix& c, bool roundtrip, bool fixed_last) {
  const std::size_t n = c.n;
  const std::size_t full = std::size_t{1} << n;
  // A quarter of the maximum leaves room to add a matrix cost to an unreached entry without
  // overflow.
  const std::int64_t inf = std::numeric_limits<std::int64_t>::max() / 4;
  // best[set * n + last] is the cheapest path that starts at 0, visits exactly the points in the
  // bit set and ends at last; for n = 10 that is 1024 × 10 entries.
  std::vector<std::int64_t> best(full * n, inf);
  best[1 * n + 0] = 0;
  // Only odd sets, which contain point 0, are reachable. A set only grows into larger ones, so
  // each set is final before it is extended.
  for (std::size_t set = 1; set < full; set += 2) {
    for (std::size_t last = 0; last < n; ++last) {
      const std::int64_t here = best[set * n + last];
      if (here == inf || !(set >> last & 1)) continue;
      // next starts at 1, so no path re-enters point 0 before the closing leg.
      for (std::size_t next = 1; next < n; ++next) {
        if (set >> next & 1) continue;
        const std::size_t grown = set | (std::size_t{1} << next);
        best[grown * n + next] = std::min(best[grown * n + next], here + c.at(last, next));
      }
    }
  }
  std::int64_t answer = inf;
  for (std::size_t last = 1; last < n; ++last) {
    if (fixed_last && last != n - 1) continue;
    // A round trip adds the leg back to 0, while an open trip ends at last.
    answer = std::min(answer, best[(full - 1) * n + last] + (roundtrip ? c.at(last, 0) : 0));
  }
  return answer;
}

std::vector<std::size_t> nearest_neighbour(const CostMatrix& c, bool fixed_last) {
  const std::size_t n = c.n;
  std::vector<bool> used(n, false);
  std::vector<std::size_t> order{0};
  used[0] = true;
  // With a fixed last stop, n-1 is reserved and appended at the end instead of being chosen
  // greedily.
  if (fixed_last) used[n - 1] = true;
  while (order.size() < (fixed_last ? n - 1 : n)) {
    std::size_t best = n;
    for (std::size_t j = 0; j < n; ++j)
      if (!used[j] && (best == n || c.at(order.back(), j) < c.at(order.back(), best))) best = j;
    used[best] = true;
    order.push_back(best);
  }
  if (fixed_last) order.push_back(n - 1);
  return order;
}

// Takes the order by value so it can sort the copy.
bool is_permutation_of_all(std::vector<std::size_t> order, std::size_t n) {
  std::sort(order.begin(), order.end());
  std::vector<std::size_t> all(n);
  std::iota(all.begin(), all.end(), 0);
  return order == all;
}

struct Case {
  const char* name;
  TripEnds ends;
};
const Case kCases[] = {
    {"round trip", {true, true, false}},
    {"open, first and last fixed", {false, true, true}},
    {"open, first fixed", {false, true, false}},
};

TEST(TripOrder, TenStopsAreWithinOnePercentOfTheOptimumOnAverage) {
  for (const Case& k : kCases) {
    // Reseeding for each case gives all three cases the same 30 matrices.
    std::mt19937 rng(20261215);
    double sum = 0, worst = 0;
    constexpr int kInstances = 30;
    for (int i = 0; i < kInstances; ++i) {
      const CostMatrix m = road_like(10, rng);
      const auto order = plan_trip(m, k.ends);
      ASSERT_TRUE(is_permutation_of_all(order, 10)) << k.name;
      ASSERT_EQ(order.front(), 0u) << k.name;
      if (k.ends.fixed_last) {
        ASSERT_EQ(order.back(), 9u) << k.name;
      }
      const double ratio = static_cast<double>(trip_cost(m, order, k.ends.roundtrip)) /
                           static_cast<double>(held_karp(m, k.ends.roundtrip, k.ends.fixed_last));
      ASSERT_GE(ratio, 1.0 - 1e-12) << k.name;  // never better than exact: the check itself is sound
      sum += ratio - 1;
      worst = std::max(worst, ratio - 1);
    }
    std::printf("[ %s ] 10 stops: %.3f %% above optimum on average, %.3f %% at worst\n", k.name,
                100 * sum / kInstances, 100 * worst);
    // The average excess must be under 1% and the worst single instance at most 5%.
    EXPECT_LT(sum / kInstances, 0.01) << k.name;
    EXPECT_LE(worst, 0.05) << k.name;
  }
}

// Held-Karp would need 2^100 sets here, so the reference is the greedy order, which plan_trip must
// beat on every instance.
TEST(TripOrder, HundredStopsBeatNearestNeighbour) {
  std::mt19937 rng(7);
  double sum = 0;
  constexpr int kInstances = 10;
  for (int i = 0; i < kInstances; ++i) {
    const CostMatrix m = road_like(100, rng);
    const auto order = plan_trip(m, {false, true, true});
    ASSERT_TRUE(is_permutation_of_all(order, 100));
    const auto nn = trip_cost(m, nearest_neighbour(m, true), false);
    const auto ours = trip_cost(m, order, false);
    EXPECT_LT(ours, nn);
    sum += 1 - static_cast<double>(ours) / static_cast<double>(nn);
  }
  std::printf("[ margin ] 100 stops: %.1f %% shorter than nearest neighbour on average\n", 100 * sum / kInstances);
}

TEST(TripOrder, AsymmetricTimesDecideTheDirection) {
  // Around the square 0-1-2-3 one way is cheap and the other dear.
  CostMatrix m(4);
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j)
      if (i != j) m.at(i, j) = (j == (i + 1) % 4) ? 10 : 100;
  EXPECT_EQ(plan_trip(m, {true, true, false}), (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(trip_cost(m, {0, 1, 2, 3}, true), 40);
}

TEST(TripOrder, FixedEndsHoldEvenWhenTheyCostMore) {
  // Point 3 (the fixed end) lies next to 0, so a free order would visit it early.
  const double x[] = {0, 10, 10, 0}, y[] = {0, 0, 10, 1};
  CostMatrix m(4);
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j) m.at(i, j) = std::llround(100 * std::hypot(x[i] - x[j], y[i] - y[j]));
  EXPECT_EQ(plan_trip(m, {false, true, true}), (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(plan_trip(m, {false, true, false}), (std::vector<std::size_t>{0, 3, 1, 2}));
  // A round trip with only the last stop fixed; only the end and completeness are checked.
  const auto last_fixed = plan_trip(m, {true, false, true});
  EXPECT_EQ(last_fixed.back(), 3u);
  EXPECT_TRUE(is_permutation_of_all(last_fixed, 4));
}

TEST(TripOrder, UnconnectedPointsShowInTheCost) {
  CostMatrix m(3);
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      if (i != j) m.at(i, j) = (i == 2 || j == 2) ? kNoConnection : 5;
  EXPECT_GE(trip_cost(m, plan_trip(m, {true, true, false}), true), kNoConnection);
}

TEST(TripOrder, TinyTripsKeepInputOrder) {
  // With one stop and default ends, and with two stops and both ends fixed, the order is the input
  // order.
  EXPECT_EQ(plan_trip(CostMatrix(1), {}), (std::vector<std::size_t>{0}));
  EXPECT_EQ(plan_trip(CostMatrix(2), {false, true, true}), (std::vector<std::size_t>{0, 1}));
}

}  // namespace
