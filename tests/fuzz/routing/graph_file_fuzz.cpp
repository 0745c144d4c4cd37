// Graph files from outside: decoding never reads out of bounds, allocates no
// more than the input can describe, and what decodes writes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "routing/graph/routing_graph.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto graph = qb::routing::RoutingGraph::deserialize(input);
  if (!graph) return 0;
  auto bytes = qb::routing::RoutingGraph::serialize(graph.value());
  // Bytes after the string table are ignored, so the encoding is a prefix of the input.
  if (!bytes || input.substr(0, bytes.value().size()) != bytes.value()) std::abort();
  return 0;
}
