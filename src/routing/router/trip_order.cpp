#include "routing/router/trip_order.h"

#include <algorithm>
#include <limits>
#include <random>

namespace qb::routing {

namespace {

// A closed tour over the points of a matrix, improved in place.
class Tour {
 public:
  Tour(const CostMatrix& c, std::vector<std::size_t> order) : c_(c), t_(std::move(order)) { prefix(); }

  const std::vector<std::size_t>& order() const { return t_; }

  void improve() {
    bool gained = true;
    while (gained) {
      gained = two_opt();
      gained = or_opt() || gained;
    }
  }

 private:
  std::int64_t c(std::size_t i, std::size_t j) const { return c_.at(t_[i], t_[j]); }
  std::size_t m() const { return t_.size(); }

  // fwd_[k]: time along t_[0..k]; bwd_[k]: the same positions driven backwards.
  void prefix() {
    fwd_.assign(m(), 0);
    bwd_.assign(m(), 0);
    for (std::size_t k = 1; k < m(); ++k) {
      fwd_[k] = fwd_[k - 1] + c(k - 1, k);
      bwd_[k] = bwd_[k - 1] + c(k, k - 1);
    }
  }

  // Reverses positions i+1..j when that shortens the tour; the matrix may be asymmetric,
  // so the reversed stretch is costed in its new direction.
  bool two_opt() {
    bool gained = false;
    const std::size_t n = m();
    for (std::size_t i = 0; i + 2 < n; ++i) {
      for (std::size_t j = i + 2; j < n; ++j) {
        if (i == 0 && j == n - 1) continue;  // the whole rest of the tour: no change
        const std::size_t f = (j + 1) % n;
        const std::int64_t before = c(i, i + 1) + c(j, f) + (fwd_[j] - fwd_[i + 1]);
        const std::int64_t after = c(i, j) + c(i + 1, f) + (bwd_[j] - bwd_[i + 1]);
        if (after < before) {
          std::reverse(t_.begin() + static_cast<std::ptrdiff_t>(i + 1), t_.begin() + static_cast<std::ptrdiff_t>(j + 1));
          prefix();
          gained = true;
        }
      }
    }
    return gained;
  }

  // Moves a stretch of one to three points elsewhere, either way round.
  bool or_opt() {
    bool gained = false;
    for (std::size_t len = 1; len <= 3; ++len) {
      for (std::size_t i = 0; i < m() && len + 2 <= m(); ++i) {
        if (move_stretch(i, len)) gained = true;
      }
    }
    return gained;
  }

  // Stretch at positions i..i+len-1 (cyclic); tries every edge outside it.
  bool move_stretch(std::size_t i, std::size_t len) {
    const std::size_t n = m();
    auto at = [&](std::size_t k) { return t_[k % n]; };
    const std::size_t s0 = at(i), s1 = at(i + len - 1), prev = at(i + n - 1), next = at(i + len);
    std::int64_t inner_fwd = 0, inner_bwd = 0;
    for (std::size_t k = 0; k + 1 < len; ++k) {
      inner_fwd += c_.at(at(i + k), at(i + k + 1));
      inner_bwd += c_.at(at(i + k + 1), at(i + k));
    }
    const std::int64_t removed = c_.at(prev, s0) + c_.at(s1, next) - c_.at(prev, next);
    std::int64_t best = 0;
    std::size_t best_after = n;
    bool best_reversed = false;
    // Edges (p, q) of the tour without the stretch, p = position i+len+k.
    for (std::size_t k = 0; k + len + 1 < n; ++k) {
      const std::size_t p = at(i + len + k), q = at(i + len + k + 1);
      const std::int64_t base = c_.at(p, q) + removed;
      const std::int64_t forward = c_.at(p, s0) + c_.at(s1, q) - base;
      const std::int64_t backward = c_.at(p, s1) + c_.at(s0, q) + inner_bwd - inner_fwd - base;
      if (forward < best) best = forward, best_after = k, best_reversed = false;
      if (backward < best) best = backward, best_after = k, best_reversed = true;
    }
    if (best_after == n) return false;
    std::vector<std::size_t> stretch, rest;
    for (std::size_t k = 0; k < len; ++k) stretch.push_back(at(i + k));
    if (best_reversed) std::reverse(stretch.begin(), stretch.end());
    for (std::size_t k = 0; k < n - len; ++k) rest.push_back(at(i + len + k));
    std::vector<std::size_t> order;
    order.reserve(n);
    order.insert(order.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(best_after + 1));
    order.insert(order.end(), stretch.begin(), stretch.end());
    order.insert(order.end(), rest.begin() + static_cast<std::ptrdiff_t>(best_after + 1), rest.end());
    t_ = std::move(order);
    prefix();
    return true;
  }

  const CostMatrix& c_;
  std::vector<std::size_t> t_;
  std::vector<std::int64_t> fwd_, bwd_;
};

// Cheapest insertion from a starting cycle: each round inserts the point whose
// best place costs least. Each point remembers its best place, so a round only
// rescans the points whose place was the edge just split.
std::vector<std::size_t> cheapest_insertion(const CostMatrix& c, std::vector<std::size_t> seed) {
  const std::size_t n = c.n;
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> next(n, kNone);
  for (std::size_t k = 0; k < seed.size(); ++k) next[seed[k]] = seed[(k + 1) % seed.size()];
  const std::size_t first = seed.front();

  std::vector<std::int64_t> best(n);
  std::vector<std::size_t> best_tail(n, kNone);
  auto delta = [&](std::size_t a, std::size_t x) { return c.at(a, x) + c.at(x, next[a]) - c.at(a, next[a]); };
  auto rescan = [&](std::size_t x) {
    best[x] = std::numeric_limits<std::int64_t>::max();
    std::size_t a = first;
    do {
      const std::int64_t d = delta(a, x);
      if (d < best[x]) best[x] = d, best_tail[x] = a;
      a = next[a];
    } while (a != first);
  };
  std::vector<std::size_t> outside;
  for (std::size_t x = 0; x < n; ++x)
    if (next[x] == kNone) outside.push_back(x), rescan(x);

  while (!outside.empty()) {
    std::size_t pick = 0;
    for (std::size_t k = 1; k < outside.size(); ++k)
      if (best[outside[k]] < best[outside[pick]]) pick = k;
    const std::size_t x = outside[pick];
    outside.erase(outside.begin() + static_cast<std::ptrdiff_t>(pick));
    const std::size_t a = best_tail[x];
    next[x] = next[a];
    next[a] = x;
    for (std::size_t y : outside) {
      if (best_tail[y] == a) {
        rescan(y);
        continue;
      }
      for (std::size_t tail : {a, x}) {
        const std::int64_t d = delta(tail, y);
        if (d < best[y]) best[y] = d, best_tail[y] = tail;
      }
    }
  }
  std::vector<std::size_t> order{first};
  for (std::size_t a = next[first]; a != first; a = next[a]) order.push_back(a);
  return order;
}

std::vector<std::size_t> rotate_to_front(std::vector<std::size_t> order, std::size_t point) {
  std::rotate(order.begin(), std::find(order.begin(), order.end(), point), order.end());
  return order;
}

std::int64_t cycle_cost(const CostMatrix& c, const std::vector<std::size_t>& t) {
  std::int64_t total = c.at(t.back(), t.front());
  for (std::size_t k = 0; k + 1 < t.size(); ++k) total += c.at(t[k], t[k + 1]);
  return total;
}

// Cuts the tour in four and joins the pieces A C B D: a change no 2-opt or
// Or-opt move can undo in one step, and one that keeps every piece's direction.
std::vector<std::size_t> double_bridge(const std::vector<std::size_t>& t, std::mt19937& rng) {
  std::vector<std::size_t> cut(3);
  std::uniform_int_distribution<std::size_t> pick(1, t.size() - 1);
  do {
    for (auto& k : cut) k = pick(rng);
    std::sort(cut.begin(), cut.end());
  } while (cut[0] == cut[1] || cut[1] == cut[2]);
  auto at = [&](std::size_t k) { return t.begin() + static_cast<std::ptrdiff_t>(k); };
  std::vector<std::size_t> out(t.begin(), at(cut[0]));
  out.insert(out.end(), at(cut[1]), at(cut[2]));
  out.insert(out.end(), at(cut[0]), at(cut[1]));
  out.insert(out.end(), at(cut[2]), t.end());
  return out;
}

// The best closed tour found over the whole matrix: cheapest insertion from
// `seed` improved to a local optimum, then kicked and improved again while the
// work stays near 4 million move evaluations. Seeded per size, so a request
// always gets the same answer.
std::vector<std::size_t> closed_tour(const CostMatrix& c, std::vector<std::size_t> seed) {
  Tour first(c, cheapest_insertion(c, std::move(seed)));
  first.improve();
  std::vector<std::size_t> best = first.order();
  std::int64_t best_cost = cycle_cost(c, best);
  if (c.n < 8) return best;
  const std::size_t kicks = std::clamp<std::size_t>(4'000'000 / (c.n * c.n), 4, 100);
  std::mt19937 rng(static_cast<std::uint32_t>(c.n));
  for (std::size_t k = 0; k < kicks; ++k) {
    Tour tour(c, double_bridge(best, rng));
    tour.improve();
    const std::int64_t cost = cycle_cost(c, tour.order());
    if (cost < best_cost) best = tour.order(), best_cost = cost;
  }
  return best;
}

// Seed of a free tour: point 0 and the point farthest from it there and back.
std::vector<std::size_t> far_pair(const CostMatrix& c) {
  std::size_t far = 1;
  for (std::size_t j = 2; j < c.n; ++j)
    if (c.at(0, j) + c.at(j, 0) > c.at(0, far) + c.at(far, 0)) far = j;
  return {0, far};
}

}  // namespace

std::vector<std::size_t> plan_trip(const CostMatrix& cost, TripEnds ends) {
  const std::size_t n = cost.n;
  if (n <= 2) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < n; ++i) order.push_back(i);
    return order;
  }
  const bool both_fixed = ends.fixed_first && ends.fixed_last;
  if (ends.roundtrip && !both_fixed) {
    // Any rotation of a cycle is the same round trip.
    const auto tour = closed_tour(cost, far_pair(cost));
    if (ends.fixed_last) {
      auto order = rotate_to_front(tour, n - 1);
      std::rotate(order.begin(), order.begin() + 1, order.end());
      return order;
    }
    return rotate_to_front(tour, 0);
  }
  // An open path is a cycle through one extra point (index n) whose edges
  // cost nothing where the path may start or end and cannot be used elsewhere.
  CostMatrix c(n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) c.at(i, j) = cost.at(i, j);
    c.at(n, i) = !ends.fixed_first || i == 0 ? 0 : kNoConnection;
    c.at(i, n) = !ends.fixed_last || i == n - 1 ? 0 : kNoConnection;
  }
  std::vector<std::size_t> seed{n};
  if (ends.fixed_first) seed.push_back(0);
  if (ends.fixed_last) seed.push_back(n - 1);
  if (seed.size() == 1) seed.push_back(0);
  auto order = rotate_to_front(closed_tour(c, std::move(seed)), n);
  order.erase(order.begin());
  return order;
}

std::int64_t trip_cost(const CostMatrix& cost, const std::vector<std::size_t>& order, bool roundtrip) {
  std::int64_t total = 0;
  for (std::size_t k = 0; k + 1 < order.size(); ++k) total += cost.at(order[k], order[k + 1]);
  if (roundtrip && order.size() > 1) total += cost.at(order.back(), order.front());
  return total;
}

}  // namespace qb::routing
