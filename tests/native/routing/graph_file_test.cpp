/*
 * Pins the routing graph file format byte for byte. The helpers below write little-endian integers
 * and doubles by hand, so each expected file is built apart from RoutingGraph::serialize. The
 * format is an eight-byte magic, then counted latitude and longitude arrays, one edge list per
 * node, and a table of length-prefixed texts. A wrong magic must give the re-sync message, while
 * any fault after a good magic must give an error starting "Deserialize error: ".
 */
#include <gtest/gtest.h>

#include <cstring>

#include "road_builders.h"
#include "routing/graph/routing_graph.h"

using namespace qb::routing;
using namespace qb::routing::test;

namespace {

// Least significant byte first, so 500 is written as F4 01 00 00 00 00 00 00.
void put_u64(std::string& s, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_u32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Copies the raw IEEE-754 bit pattern rather than converting the value, so 1.5 is stored as its
// bits, not as the integer 1.
void put_f64(std::string& s, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  put_u64(s, bits);
}

// Node 0 has one edge to node 1 costing 500. Its third to fifth fields index the text table: text
// 1, the empty text 0 and text 2.
RoutingGraph small_graph() {
  return RoutingGraph::from_lists({1.5, -2.25}, {3.0, 4.125}, {{{1, 500, 1, 0, 2, 0}}, {}},
                                  {"", "Rue Étroite", "residential"});
}

// The layout written out by hand, field by field.
std::string small_graph_bytes() {
  std::string s = "QBGRAPH2";
  put_u64(s, 2);
  put_f64(s, 1.5);
  put_f64(s, -2.25);
  put_u64(s, 2);
  put_f64(s, 3.0);
  put_f64(s, 4.125);
  // One edge list per node. Node 0 has a single edge of six 32-bit fields, and node 1 has none,
  // shown by the zero after it.
  put_u64(s, 2);
  put_u64(s, 1);
  for (std::uint32_t v : {1u, 500u, 1u, 0u, 2u, 0u}) put_u32(s, v);
  put_u64(s, 0);
  // Three texts, each a 64-bit byte length followed by its bytes. Index 0 is the empty text, so
  // its length is 0 with nothing after it.
  put_u64(s, 3);
  put_u64(s, 0);
  // strlen counts bytes, so the multi-byte UTF-8 form of the accented letter is counted in full.
  put_u64(s, std::strlen("Rue Étroite"));
  s += "Rue Étroite";
  put_u64(s, 11);
  s += "residential";
  return s;
}

TEST(GraphFile, ByteExactLayout) {
  auto bytes = RoutingGraph::serialize(small_graph());
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes.value(), small_graph_bytes());
  auto back = RoutingGraph::deserialize(bytes.value());
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value(), small_graph());
}

TEST(GraphFile, EmptyGraphIs48Bytes) {
  const RoutingGraph g = RoutingGraph::build(OsmData{});
  auto bytes = RoutingGraph::serialize(g);
  ASSERT_TRUE(bytes.ok());
  std::string want = "QBGRAPH2";
  // The magic plus five counts: no latitudes, no longitudes, no edge lists, one text, and that
  // text's zero length. That gives 8 + 5 × 8 = 48 bytes, so a graph built from no data still keeps
  // the empty text.
  for (std::uint64_t v : {0, 0, 0, 1, 0}) put_u64(want, v);
  EXPECT_EQ(bytes.value(), want);
  EXPECT_EQ(bytes.value().size(), 48u);
  auto back = RoutingGraph::deserialize(bytes.value());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value().node_count(), 0u);
}

TEST(GraphFile, TrailingBytesAreIgnored) {
  // Decoding stops after the text table, so the five extra bytes do not cause an error.
  auto back = RoutingGraph::deserialize(small_graph_bytes() + "extra");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), small_graph());
}

TEST(GraphFile, OlderOrForeignMagic) {
  const std::string older = "Routing graph is from an older app version \xE2\x80\x94 please re-sync this route.";
  // Empty input, a cut-off magic, the older magic before a valid body, a body with no magic and a
  // lower-case magic must all give the re-sync message.
  const std::string cases[] = {"", "QBGRAPH", std::string("QBGRAPH1") + small_graph_bytes().substr(8),
                               small_graph_bytes().substr(8), "qbgraph2xxxxxxxx"};
  for (const auto& bytes : cases) {
    auto r = RoutingGraph::deserialize(bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), older) << bytes.size();
  }
}

TEST(GraphFile, EveryTruncationIsADeserializeError) {
  const std::string full = small_graph_bytes();
  // Starting at 8 keeps the magic whole, so every cut inside a count, a double or a text must
  // report a decode error.
  for (std::size_t len = 8; len < full.size(); ++len) {
    auto r = RoutingGraph::deserialize(full.substr(0, len));
    ASSERT_FALSE(r.ok()) << len;
    EXPECT_EQ(r.error().rfind("Deserialize error: ", 0), 0u) << r.error();
  }
}

// Hand-made bodies that decode but break the graph's rules, or claim more
// than the file holds.
TEST(GraphFile, BrokenBodiesAreRefused) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  {
    std::string s = "QBGRAPH2";
    put_u64(s, 1);
    put_f64(s, 0);
    put_u64(s, 0);  // no longitudes
    put_u64(s, 1);
    put_u64(s, 0);
    put_u64(s, 1);
    put_u64(s, 0);
    // One latitude but no longitudes; everything else here decodes, so only the count mismatch can
    // cause the refusal.
    cases.push_back({"counts differ", s});
  }
  {
    std::string s = "QBGRAPH2";
    put_u64(s, 1);
    put_f64(s, 0);
    put_u64(s, 1);
    put_f64(s, 0);
    put_u64(s, 1);
    put_u64(s, 1);
    for (std::uint32_t v : {1u, 0u, 0u, 0u, 0u, 0u}) put_u32(s, v);  // to node 1 of 1
    put_u64(s, 1);
    put_u64(s, 0);
    cases.push_back({"edge target out of range", s});
  }
  {
    std::string s = "QBGRAPH2";
    put_u64(s, 1);
    put_f64(s, 0);
    put_u64(s, 1);
    put_f64(s, 0);
    put_u64(s, 1);
    put_u64(s, 1);
    for (std::uint32_t v : {0u, 0u, 0u, 0u, 1u, 0u}) put_u32(s, v);  // highway text 1 of 1
    put_u64(s, 1);
    put_u64(s, 0);
    cases.push_back({"string index out of range", s});
  }
  {
    std::string s = "QBGRAPH2";
    put_u64(s, std::uint64_t(1) << 61);  // 16 EiB of latitudes
    // Multiplied by the eight bytes of a double, 2^61 is 2^64, which wraps to 0 in 64-bit
    // arithmetic; the count must still be refused.
    cases.push_back({"huge node count", s});
  }
  {
    std::string s = "QBGRAPH2";
    put_u64(s, 0);
    put_u64(s, 0);
    put_u64(s, 1);
    put_u64(s, UINT64_MAX);  // edges
    cases.push_back({"huge edge count", s});
  }
  {
    std::string s = "QBGRAPH2";
    put_u64(s, 0);
    put_u64(s, 0);
    put_u64(s, 0);
    put_u64(s, 1);
    put_u64(s, 1000);  // a text longer than the file
    s += "abc";
    cases.push_back({"text longer than the file", s});
  }
  {
    std::string s = "QBGRAPH2";
    put_u64(s, 0);
    put_u64(s, 0);
    put_u64(s, 0);
    put_u64(s, 1);
    put_u64(s, 2);
    // The text is declared two bytes long. 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a
    // continuation byte.
    s += "\xC3\x28";
    cases.push_back({"invalid UTF-8", s});
  }
  for (const auto& c : cases) {
    auto r = RoutingGraph::deserialize(c.bytes);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().rfind("Deserialize error: ", 0), 0u) << c.what << ": " << r.error();
  }
}

// Two separate builds from the same data must give identical bytes.
TEST(GraphFile, SameDataSameBytes) {
  OsmData d;
  d.nodes = {{1, 0, 0}, {2, deg(10), 0}, {3, deg(10), deg(10)}};
  d.ways = {road({1, 2, 3}, "A"), road({3, 1}, "B", "service", Oneway::Forward)};
  auto a = RoutingGraph::serialize(RoutingGraph::build(d));
  auto b = RoutingGraph::serialize(RoutingGraph::build(d));
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.value(), b.value());
}

}  // namespace
