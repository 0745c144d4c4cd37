/*
 * Turns the raw tag texts of an Overpass way into typed fields. A strict decimal reader underlies
 * the "maxspeed" parsing, which converts km/h values into mph. `oneway_rule` folds the "oneway"
 * and "junction" tags into one direction. `reduce_way` uses both of these to build an OsmWay, or
 * drops the way when its "highway" tag is missing or empty.
 */
#include "routing/osm/osm_data.h"

#include <charconv>
#include <limits>

namespace qb::routing {

namespace {

// Converts km/h into mph: 50 km/h gives 50 × 0.621371 ≈ 31.07 mph.
constexpr double kMphPerKmh = 0.621371;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Plain decimal syntax only: optional sign, digits with an optional fraction,
// optional exponent. No hex, no "inf" or "nan", no blanks.
std::optional<double> parse_decimal(std::string_view s) {
  // `digits` counts digits on both sides of the point, so "5." and ".5" pass, while "." and "-"
  // fail.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  // Anything left over, such as a blank or a unit, rejects the whole text.
  if (i != s.size()) return std::nullopt;
  // from_chars takes no leading '+'.
  const std::string_view body = s[0] == '+' ? s.substr(1) : s;
  double v = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (end != body.data() + body.size()) return std::nullopt;
  // Examples: "1e400" gives +infinity, "-1e400" gives -infinity, and "1e-400" gives 0. An
  // underflow is recognised only by a '-' right after the exponent letter.
  if (ec == std::errc::result_out_of_range) {
    // Beyond the double range: overflow reads as infinity, underflow as zero,
    // as any decimal reader rounds them.
    const std::size_t e = body.find_first_of("eE");
    const bool underflow = e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-';
    const double magnitude = underflow ? 0.0 : std::numeric_limits<double>::infinity();
    return body[0] == '-' ? -magnitude : magnitude;
  }
  return v;
}

}  // namespace

// Texts shorter than 3 characters cannot carry a unit and are read as bare numbers. "30 mph" gives
// 30, "50 km/h" and "50kmh" give about 31.07, and "50" gives 50, read as mph. A bare "mph" leaves
// an empty number and gives nothing.
std::optional<double> parse_maxspeed_mph(std::string_view text) {
  const std::string_view s = trim(text);
  if (s.size() < 3) return parse_decimal(s);
  if (ends_with(s, "mph")) return parse_decimal(trim(s.substr(0, s.size() - 3)));
  if (s.size() > 3 && ends_with(s, "km/h")) {
    auto v = parse_decimal(trim(s.substr(0, s.size() - 4)));
    if (v) return *v * kMphPerKmh;
    return std::nullopt;
  }
  if (ends_with(s, "kmh")) {
    auto v = parse_decimal(trim(s.substr(0, s.size() - 3)));
    if (v) return *v * kMphPerKmh;
    return std::nullopt;
  }
  return parse_decimal(s);
}

// The order of the checks matters. An explicit "yes" is tested first; a roundabout tagged "-1"
// still comes out Forward, because "junction" is tested before "reverse". Any other value,
// including an empty one, means both ways.
Oneway oneway_rule(std::string_view oneway, std::string_view junction) {
  if (oneway == "yes" || oneway == "true" || oneway == "1") return Oneway::Forward;
  // A roundabout is one-way whatever its "oneway" tag says.
  if (junction == "roundabout") return Oneway::Forward;
  if (oneway == "-1" || oneway == "reverse") return Oneway::Reverse;
  return Oneway::Both;
}

// Absent name, ref and junction tags become empty strings. An unparseable "maxspeed" leaves
// `maxspeed_mph` empty rather than failing the way.
std::optional<OsmWay> reduce_way(std::vector<std::int64_t> node_ids, const WayTags& tags) {
  if (!tags.highway || tags.highway->empty()) return std::nullopt;
  auto text = [](const std::optional<std::string_view>& t) { return t ? std::string(*t) : std::string(); };
  OsmWay way;
  way.node_ids = std::move(node_ids);
  way.highway = std::string(*tags.highway);
  way.name = text(tags.name);
  way.ref = text(tags.ref);
  way.junction = text(tags.junction);
  way.oneway = oneway_rule(tags.oneway.value_or(""), tags.junction.value_or(""));
  if (tags.maxspeed) way.maxspeed_mph = parse_maxspeed_mph(*tags.maxspeed);
  return way;
}

}  // namespace qb::routing
