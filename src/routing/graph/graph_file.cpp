// The graph file: "QBGRAPH2", then every list with its own 64-bit count,
// little-endian, no padding.
#include <algorithm>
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
// Edge must be 24 bytes with no padding and trivially copyable, so that the little-endian paths
// can memcpy whole edge arrays in and out, and so that encoded_size can count sizeof(Edge) bytes
// per stored edge.
static_assert(sizeof(Edge) == 24 && std::is_trivially_copyable_v<Edge>, "an edge is six packed 32-bit fields");

// Little-endian values written straight into a buffer sized up front.
class Writer {
 public:
  // Writer never checks bounds, so `out` must have room for every byte written. serialize meets
  // this by sizing its string with encoded_size before writing anything.
  explicit Writer(char* out) : out_(out) {}
  void u32(std::uint32_t v) { little_endian(v); }
  void u64(std::uint64_t v) { little_endian(v); }
  // Writes the values only and no count, so the caller writes the count first. On a big-endian
  // host each double is reinterpreted as its 64-bit pattern and written least significant byte
  // first.
  void f64s(const std::vector<double>& v) {
    if constexpr (kLittleEndianHost) {
      raw(v.data(), v.size() * 8);
    } else {
      for (double x : v) u64(std::bit_cast<std::uint64_t>(x));
    }
  }
  // Each edge is stored as its six 32-bit fields in declaration order, 24 bytes per edge, which
  // matches the in-memory layout on a little-endian host.
  void edges(const Edge* e, std::size_t count) {
    if constexpr (kLittleEndianHost) {
      raw(e, count * sizeof(Edge));
    } else {
      for (std::size_t k = 0; k < count; ++k)
        for (std::uint32_t v : {e[k].to, e[k].cost_ms, e[k].name_id, e[k].ref_id, e[k].highway_id, e[k].junction_id})
          u32(v);
    }
  }
  void bytes(std::string_view s) { raw(s.data(), s.size()); }

 private:
  // An empty vector's data() may be null, and memcpy with a null pointer is undefined even for
  // zero bytes, so the copy is skipped when n is 0.
  void raw(const void* p, std::size_t n) {
    if (n != 0) std::memcpy(out_, p, n);
    out_ += n;
  }
  template <class U>
  void little_endian(U v) {
    if constexpr (kLittleEndianHost) {
      raw(&v, sizeof(U));
    } else {
      // The least significant byte is written first: the u32 0x01020304 becomes bytes 04 03 02 01.
      for (std::size_t i = 0; i < sizeof(U); ++i) *out_++ = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
  }

  char* out_;
};

// This must match serialize byte for byte: the magic, three list counts, the coordinates and the
// string-table count. For 2 nodes, 1 edge and strings {""} it gives 72 + 16 + 24 + 8 = 120.
// edge_begin must hold at least one entry.
std::size_t encoded_size(const RoutingGraph& g) {
  std::size_t size = kGraphMagic.size() + 3 * 8 + 8 * (g.node_lat.size() + g.node_lon.size()) + 8;
  // Each adjacency list costs its 8-byte count, and each edge costs sizeof(Edge) bytes.
  size += 8 * (g.edge_begin.size() - 1) + sizeof(Edge) * g.edges.size();
  for (const auto& s : g.strings) size += 8 + s.size();
  return size;
}

// Reads the body after the magic; every failure names what broke and where.
class Reader {
 public:
  // Offsets are relative to the body after the magic; pos() adds the magic's length back.
  explicit Reader(std::string_view bytes) : p_(bytes) {}

  std::size_t remaining() const { return p_.size() - pos_; }

  // Returns false without advancing when fewer than 8 bytes remain.
  bool u64(std::uint64_t& v) {
    if (remaining() < 8) return false;
    if constexpr (kLittleEndianHost) {
      std::memcpy(&v, p_.data() + pos_, 8);
    } else {
      v = 0;
      for (std::size_t i = 0; i < 8; ++i) v |= std::uint64_t{static_cast<unsigned char>(p_[pos_ + i])} << (8 * i);
    }
    pos_ += 8;
    return true;
  }
  // There is no bounds check here, so callers take only bytes that read_count has already shown to
  // be present.
  const char* take(std::size_t n) {
    const char* at = p_.data() + pos_;
    pos_ += n;
    return at;
  }
  std::size_t pos() const { return pos_ + kGraphMagic.size(); }  // as a file offset

 private:
  std::string_view p_;
  std::size_t pos_ = 0;
};

// Decodes little-endian regardless of the host's byte order.
std::uint32_t u32_at(const char* p) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<unsigned char>(p[i])} << (8 * i);
  return v;
}

// Appends `count` items decoded from `raw`. Growing in small pieces keeps the
// zeroing that resize does in cache right before the copy overwrites it.
template <class T, class Decode>
void append_decoded(std::vector<T>& out, const char* raw, std::size_t count, Decode decode) {
  // A piece is 4 KB of items: for doubles that is 512 per piece, so 1300 coordinates are copied as
  // 512, 512 and 276.
  constexpr std::size_t kPiece = 4096 / sizeof(T);
  for (std::size_t done = 0; done < count;) {
    const std::size_t m = std::min(kPiece, count - done);
    const std::size_t at = out.size();
    out.resize(at + m);
    if constexpr (kLittleEndianHost) {
      std::memcpy(out.data() + at, raw + done * sizeof(T), m * sizeof(T));
    } else {
      // decode is used only on big-endian hosts; it reads item k from its own byte offset in
      // `raw`.
      for (std::size_t k = 0; k < m; ++k) out[at + k] = decode(raw + (done + k) * sizeof(T));
    }
    done += m;
  }
}

double f64_at(const char* p) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8; ++i) bits |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  return std::bit_cast<double>(bits);
}

Edge edge_at(const char* p) {
  return Edge{u32_at(p), u32_at(p + 4), u32_at(p + 8), u32_at(p + 12), u32_at(p + 16), u32_at(p + 20)};
}

Failure fail(const std::string& what) { return Failure{"Deserialize error: " + what}; }

Failure ended_early(const Reader& r) {
  return fail("data ends early at byte " + std::to_string(r.pos()));
}

// A count that the rest of the file cannot hold is refused before anything
// is allocated for it.
Result<std::size_t> read_count(Reader& r, std::size_t min_item_bytes, const char* list) {
  std::uint64_t n = 0;
  if (!r.u64(n)) return ended_early(r);
  // Dividing `remaining` instead of multiplying n cannot overflow. With 100 bytes left and 8 bytes
  // per item, 12 items pass and 13 are refused. min_item_bytes is a lower bound on what each item
  // occupies in the file.
  if (n > r.remaining() / min_item_bytes)
    return fail(std::string("count of ") + list + " (" + std::to_string(n) + ") at byte " +
                std::to_string(r.pos() - 8) + " is larger than the remaining data");
  return static_cast<std::size_t>(n);
}

Result<std::vector<double>> read_coordinates(Reader& r, const char* list) {
  auto n = read_count(r, 8, list);
  if (!n) return Failure{n.error()};
  std::vector<double> v;
  // With the reserve, the piecewise resizes in append_decoded never reallocate.
  v.reserve(n.value());
  // The count check above guarantees the bytes.
  append_decoded(v, r.take(n.value() * 8), n.value(), f64_at);
  return v;
}

// The slow, precise account of what is wrong; only run once a quick check
// has found something.
Failure broken_invariant(const RoutingGraph& g, std::size_t lists) {
  // The node lists are compared first, because edges_of(i) below relies on edge_begin having n + 1
  // entries.
  const std::size_t n = g.node_lat.size();
  if (g.node_lon.size() != n || lists != n)
    return fail("node counts differ (" + std::to_string(n) + " latitudes, " + std::to_string(g.node_lon.size()) +
                " longitudes, " + std::to_string(lists) + " adjacency lists)");
  const std::size_t s = g.strings.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (const Edge& e : g.edges_of(static_cast<std::uint32_t>(i))) {
      if (e.to >= n)
        return fail("edge of node " + std::to_string(i) + " leads to node " + std::to_string(e.to) + " of " +
                    std::to_string(n));
      // Any of the four text indexes can be out of range, and highway_id is one of them.
      if (e.name_id >= s || e.ref_id >= s || e.highway_id >= s || e.junction_id >= s)
        return fail("edge of node " + std::to_string(i) + " names a text beyond the " + std::to_string(s) +
                    " of the string table");
    }
  }
  // Reached only when neither specific check finds a fault; the result is still a failure, because
  // deserialize calls this only after its quick check has failed.
  return fail("inconsistent graph");
}

}  // namespace

Result<std::string> RoutingGraph::serialize(const RoutingGraph& g) {
  try {
    // The whole file is allocated once and zero-filled; the Writer then overwrites every byte in
    // it.
    std::string out(encoded_size(g), '\0');
    Writer w(out.data());
    w.bytes(kGraphMagic);
    w.u64(g.node_lat.size());
    w.f64s(g.node_lat);
    w.u64(g.node_lon.size());
    w.f64s(g.node_lon);
    const std::size_t lists = g.edge_begin.size() - 1;
    w.u64(lists);
    for (std::size_t u = 0; u < lists; ++u) {
      // Each list's length comes from consecutive offsets: edge_begin {0,2,2,5} gives lists of 2,
      // 0 and 3 edges.
      const std::uint64_t first = g.edge_begin[u], count = g.edge_begin[u + 1] - first;
      w.u64(count);
      w.edges(g.edges.data() + first, count);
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
  // Input that is too short or has a different magic gets the re-sync message rather than a
  // "Deserialize error".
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

  // The list lengths are walked first, so the edges land in one array sized
  // once; then each list is copied in and its largest target and text index
  // noted. The texts are checked once the table is known.
  auto lists = read_count(r, 8, "adjacency lists");
  if (!lists) return Failure{lists.error()};
  // A saved copy of the Reader lets the second pass restart at the first list's count.
  const Reader at_lists = r;
  g.edge_begin.clear();
  g.edge_begin.reserve(lists.value() + 1);
  g.edge_begin.push_back(0);
  for (std::size_t u = 0; u < lists.value(); ++u) {
    // Each edge takes 24 bytes, so one list's count is checked against the bytes that are left.
    auto m = read_count(r, 24, "edges");
    if (!m) return Failure{m.error()};
    r.take(m.value() * sizeof(Edge));
    // Counts of 2, 0 and 3 build edge_begin {0,2,2,5}.
    g.edge_begin.push_back(g.edge_begin.back() + m.value());
  }
  r = at_lists;
  // The edge array is sized once to the total, so the second pass writes each list into its slice
  // without growing anything.
  g.edges.resize(g.edge_begin.back());
  std::uint32_t max_to = 0, max_text = 0;
  for (std::size_t u = 0; u < lists.value(); ++u) {
    // This skips a list's count, which the first pass already read and checked.
    r.take(8);
    const std::size_t first = g.edge_begin[u], m = g.edge_begin[u + 1] - first;
    const char* raw = r.take(m * sizeof(Edge));
    Edge* out = g.edges.data() + first;
    if constexpr (kLittleEndianHost) {
      if (m != 0) std::memcpy(out, raw, m * sizeof(Edge));
    } else {
      for (std::size_t k = 0; k < m; ++k) out[k] = edge_at(raw + k * sizeof(Edge));
    }
    // Tracking only the maxima means one comparison after the string table is read can decide
    // whether every target and text index is in range.
    for (std::size_t k = 0; k < m; ++k) {
      max_to = std::max(max_to, out[k].to);
      max_text = std::max({max_text, out[k].name_id, out[k].ref_id, out[k].highway_id, out[k].junction_id});
    }
  }

  auto strings = read_count(r, 8, "strings");
  if (!strings) return Failure{strings.error()};
  g.strings.clear();
  g.strings.reserve(strings.value());
  for (std::size_t i = 0; i < strings.value(); ++i) {
    // Each text byte takes one byte of the file, so the length is checked against 1 byte per item.
    auto len = read_count(r, 1, "text bytes");
    if (!len) return Failure{len.error()};
    const std::string_view text(r.take(len.value()), len.value());
    // Any text that is not valid UTF-8 fails the whole load, and the message names its index.
    if (!is_valid_utf8(text)) return fail("text " + std::to_string(i) + " is not valid UTF-8");
    g.strings.emplace_back(text);
  }

  const std::size_t n = g.node_lat.size();
  const bool shaped = g.node_lon.size() == n && lists.value() == n;
  // Without edges the maxima stay 0, which would wrongly fail a graph whose string table is empty,
  // so they are compared only when edges exist.
  if (!shaped || (!g.edges.empty() && (max_to >= n || max_text >= g.strings.size())))
    return broken_invariant(g, lists.value());
  // The node index is derived from the stored content and is not in the file, so it is rebuilt
  // after every load.
  g.index_nodes();
  return g;
}

}  // namespace qb::routing
