// The graph file: "QBGRAPH2", then every list with its own 64-bit count,
// little-endian, no padding.
#include <bit>
#include <cstring>
#include <type_traits>
#include <new>
#include <stdexcept>

#include "common/utf8.h"
#include "routing/graph/routing_graph.h"

namespace qb::routing {

namespace {

// On a little-endian host the file's arrays are the in-memory arrays.
constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;
static_assert(sizeof(Edge) == 24 && std::is_trivially_copyable_v<Edge>, "an edge is six packed 32-bit fields");

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  void u32(std::uint32_t v) { little_endian(v); }
  void u64(std::uint64_t v) { little_endian(v); }
  void f64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    u64(bits);
  }
  void bytes(std::string_view s) { out_.append(s); }

 private:
  template <class U>
  void little_endian(U v) {
    char b[sizeof(U)];
    for (std::size_t i = 0; i < sizeof(U); ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    out_.append(b, sizeof(U));
  }

  std::string& out_;
};

std::size_t encoded_size(const RoutingGraph& g) {
  std::size_t size = kGraphMagic.size() + 3 * 8 + 8 * (g.node_lat.size() + g.node_lon.size()) + 8;
  for (const auto& edges : g.adjacency) size += 8 + 24 * edges.size();
  for (const auto& s : g.strings) size += 8 + s.size();
  return size;
}

// Reads the body after the magic; every failure names what broke and where.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : p_(bytes) {}

  std::size_t remaining() const { return p_.size() - pos_; }

  bool u32(std::uint32_t& v) { return little_endian(v); }
  bool u64(std::uint64_t& v) { return little_endian(v); }
  bool f64(double& v) {
    std::uint64_t bits;
    if (!u64(bits)) return false;
    std::memcpy(&v, &bits, 8);
    return true;
  }
  std::string_view take(std::size_t n) {
    auto s = p_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  std::size_t pos() const { return pos_ + kGraphMagic.size(); }  // as a file offset

 private:
  template <class U>
  bool little_endian(U& v) {
    if (remaining() < sizeof(U)) return false;
    v = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(static_cast<unsigned char>(p_[pos_ + i])) << (8 * i);
    pos_ += sizeof(U);
    return true;
  }

  std::string_view p_;
  std::size_t pos_ = 0;
};

Failure fail(const std::string& what) { return Failure{"Deserialize error: " + what}; }

Failure ended_early(const Reader& r) {
  return fail("data ends early at byte " + std::to_string(r.pos()));
}

// A count that the rest of the file cannot hold is refused before anything
// is allocated for it.
Result<std::size_t> read_count(Reader& r, std::size_t min_item_bytes, const char* list) {
  std::uint64_t n = 0;
  if (!r.u64(n)) return ended_early(r);
  if (n > r.remaining() / min_item_bytes)
    return fail(std::string("count of ") + list + " (" + std::to_string(n) + ") at byte " +
                std::to_string(r.pos() - 8) + " is larger than the remaining data");
  return static_cast<std::size_t>(n);
}

Result<std::vector<double>> read_coordinates(Reader& r, const char* list) {
  auto n = read_count(r, 8, list);
  if (!n) return Failure{n.error()};
  std::vector<double> v(n.value());
  // The count check above guarantees the bytes.
  if constexpr (kLittleEndianHost) {
    const std::string_view raw = r.take(v.size() * 8);
    if (!v.empty()) std::memcpy(v.data(), raw.data(), raw.size());
  } else {
    for (double& x : v) r.f64(x);
  }
  return v;
}

Status check_invariants(const RoutingGraph& g) {
  const std::size_t n = g.node_lat.size();
  if (g.node_lon.size() != n || g.adjacency.size() != n)
    return fail("node counts differ (" + std::to_string(n) + " latitudes, " + std::to_string(g.node_lon.size()) +
                " longitudes, " + std::to_string(g.adjacency.size()) + " adjacency lists)");
  const std::size_t s = g.strings.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (const Edge& e : g.adjacency[i]) {
      if (e.to >= n)
        return fail("edge of node " + std::to_string(i) + " leads to node " + std::to_string(e.to) + " of " +
                    std::to_string(n));
      if (e.name_id >= s || e.ref_id >= s || e.highway_id >= s || e.junction_id >= s)
        return fail("edge of node " + std::to_string(i) + " names a text beyond the " + std::to_string(s) +
                    " of the string table");
    }
  }
  return ok_status();
}

}  // namespace

Result<std::string> RoutingGraph::serialize(const RoutingGraph& g) {
  try {
    std::string out;
    out.reserve(encoded_size(g));
    Writer w(out);
    w.bytes(kGraphMagic);
    w.u64(g.node_lat.size());
    for (double v : g.node_lat) w.f64(v);
    w.u64(g.node_lon.size());
    for (double v : g.node_lon) w.f64(v);
    w.u64(g.adjacency.size());
    for (const auto& edges : g.adjacency) {
      w.u64(edges.size());
      for (const Edge& e : edges) {
        w.u32(e.to);
        w.u32(e.cost_ms);
        w.u32(e.name_id);
        w.u32(e.ref_id);
        w.u32(e.highway_id);
        w.u32(e.junction_id);
      }
    }
    w.u64(g.strings.size());
    for (const auto& s : g.strings) {
      w.u64(s.size());
      w.bytes(s);
    }
    return out;
  } catch (const std::bad_alloc&) {
    return Failure{"Serialize error: out of memory"};
  } catch (const std::length_error& e) {
    return Failure{std::string("Serialize error: ") + e.what()};
  }
}

Result<RoutingGraph> RoutingGraph::deserialize(std::string_view bytes) {
  if (bytes.size() < kGraphMagic.size() || bytes.substr(0, kGraphMagic.size()) != kGraphMagic)
    return Failure{kOlderGraphText};
  Reader r(bytes.substr(kGraphMagic.size()));
  RoutingGraph g;

  auto lat = read_coordinates(r, "latitudes");
  if (!lat) return Failure{lat.error()};
  g.node_lat = std::move(lat).value();
  auto lon = read_coordinates(r, "longitudes");
  if (!lon) return Failure{lon.error()};
  g.node_lon = std::move(lon).value();

  auto lists = read_count(r, 8, "adjacency lists");
  if (!lists) return Failure{lists.error()};
  g.adjacency.resize(lists.value());
  for (auto& edges : g.adjacency) {
    auto m = read_count(r, 24, "edges");
    if (!m) return Failure{m.error()};
    edges.resize(m.value());
    if constexpr (kLittleEndianHost) {
      const std::string_view raw = r.take(edges.size() * sizeof(Edge));
      if (!edges.empty()) std::memcpy(edges.data(), raw.data(), raw.size());
    } else {
      for (Edge& e : edges) {
        r.u32(e.to);
        r.u32(e.cost_ms);
        r.u32(e.name_id);
        r.u32(e.ref_id);
        r.u32(e.highway_id);
        r.u32(e.junction_id);
      }
    }
  }

  auto strings = read_count(r, 8, "strings");
  if (!strings) return Failure{strings.error()};
  g.strings.clear();
  g.strings.reserve(strings.value());
  for (std::size_t i = 0; i < strings.value(); ++i) {
    auto len = read_count(r, 1, "text bytes");
    if (!len) return Failure{len.error()};
    const std::string_view text = r.take(len.value());
    if (!is_valid_utf8(text)) return fail("text " + std::to_string(i) + " is not valid UTF-8");
    g.strings.emplace_back(text);
  }

  if (auto st = check_invariants(g); !st) return Failure{st.error()};
  return g;
}

}  // namespace qb::routing
