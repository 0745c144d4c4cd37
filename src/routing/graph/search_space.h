#pragma once
// Per-thread scratch space of the searches. Node records are reused from
// search to search: a generation number tells this search's records from
// stale ones, so nothing the size of the graph is cleared or allocated per
// search.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace qb::routing {

class SearchSpace {
 public:
  // One record per position; `node` is the node index at that position.
  struct Node {
    std::uint64_t cost;
    std::uint32_t estimate;  // a distance estimate in ms: at most half the Earth's circumference, < 2^32
    std::uint32_t pred;
    std::uint32_t generation;
    std::uint32_t node;
  };
  struct Entry {
    std::uint64_t key;
    std::uint32_t node;  // orders equal keys
    std::uint32_t position;
  };

  // This thread's space, ready for a new search on a graph of `nodes` nodes.
  static SearchSpace& for_this_thread(std::size_t nodes) {
    thread_local SearchSpace space;
    space.begin(nodes);
    return space;
  }

  Node& node(std::uint32_t v) { return nodes_[v]; }
  bool seen(const Node& s) const { return s.generation == generation_; }
  void mark(Node& s) const { s.generation = generation_; }

  // A binary min-heap on (key, node): equal keys come out in ascending node order.
  void push(std::uint64_t key, std::uint32_t node, std::uint32_t position) {
    heap_.push_back({key, node, position});
    std::push_heap(heap_.begin(), heap_.end(), later);
  }
  Entry pop() {
    std::pop_heap(heap_.begin(), heap_.end(), later);
    const Entry top = heap_.back();
    heap_.pop_back();
    return top;
  }
  bool heap_empty() const { return heap_.empty(); }

 private:
  static bool later(const Entry& a, const Entry& b) { return a.key != b.key ? a.key > b.key : a.node > b.node; }

  void begin(std::size_t nodes) {
    heap_.clear();
    if (nodes_.size() < nodes) nodes_.resize(nodes, Node{0, 0, 0, 0, 0});
    if (++generation_ == 0) {  // wrapped: forget every record once
      for (Node& s : nodes_) s.generation = 0;
      generation_ = 1;
    }
  }

  std::vector<Node> nodes_;
  std::vector<Entry> heap_;
  std::uint32_t generation_ = 0;
};

}  // namespace qb::routing
