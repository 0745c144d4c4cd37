/*
 * Turns an OSRM request target into either an OsrmRequest or the OsrmError to answer with. The
 * path is checked segment by segment, and the points are counted before any number is parsed. The
 * coordinates go through parse_positions. Each query pair goes through parse_query to
 * apply_option, which writes into the one OsrmRequest. check_counts runs last, once every option
 * is known, because bearing and radius lists must match the position count and trip options depend
 * on each other. Error positions are offsets into the target.
 */
#include "routing/router/osrm_request.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace qb::routing {

namespace {

using Parsed = std::variant<OsrmRequest, OsrmError>;

// Echoed input is cut short: an answer never grows with the request.
std::string excerpt(std::string_view s) {
  // A 100-character segment is echoed as its first 40 characters followed by "...".
  constexpr std::size_t kMax = 40;
  return s.size() <= kMax ? std::string(s) : std::string(s.substr(0, kMax)) + "...";
}

OsrmError url_error(std::size_t pos) {
  return {"InvalidUrl", "URL string malformed close to position " + std::to_string(pos)};
}
OsrmError query_error(std::size_t pos) {
  return {"InvalidQuery", "Query string malformed close to position " + std::to_string(pos)};
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; a broken escape gives nothing.
std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // An escape needs two characters after '%'. With "%4" at the end, i + 2 equals the size, so
    // decoding fails.
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The query is split on '&' before its pairs are decoded, so an encoded %26 stays inside a
    // value. The coordinate segment is decoded before it is split, so %3B there acts as a
    // separator.
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// A finite decimal number taking the whole text ("nan" and "inf" are refused).
std::optional<double> finite_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  double v = 0;
  // from_chars takes no leading '+' or whitespace. The general format accepts both plain forms and
  // exponent forms such as 1e2.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Always returns at least one part and keeps empty parts: "a;;b" gives "a", "", "b", and "" gives
// a single empty part.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::optional<bool> flag(std::string_view v) {
  if (v == "true") return true;
  if (v == "false") return false;
  return std::nullopt;
}

// Each entry must hold exactly one comma, so an empty entry from a trailing ';' fails. pos marks
// where the current entry starts. For "/route/v1/driving/1,2;3,x" it starts at 18, moves to 22 for
// the second entry, and the bad latitude is reported at 24.
std::optional<OsrmError> parse_positions(std::string_view text, std::size_t offset, OsrmRequest& r) {
  std::size_t pos = offset;
  for (std::string_view entry : split(text, ';')) {
    const std::size_t comma = entry.find(',');
    if (comma == std::string_view::npos || entry.find(',', comma + 1) != std::string_view::npos) return url_error(pos);
    const auto lon = finite_number(entry.substr(0, comma));
    const auto lat = finite_number(entry.substr(comma + 1));
    if (!lon) return url_error(pos);
    if (!lat) return url_error(pos + comma + 1);
    // Longitude comes first, so "13.4,52.5" is lon 13.4 and lat 52.5. A latitude of 95 parses but
    // is refused as InvalidValue, not InvalidUrl.
    if (*lon < -180 || *lon > 180 || *lat < -90 || *lat > 90)
      return OsrmError{"InvalidValue", "Invalid coordinate value: " + excerpt(entry)};
    r.positions.push_back({*lon, *lat});
    pos += entry.size() + 1;
  }
  return std::nullopt;
}

std::optional<OsrmError> parse_bearings(std::string_view v, std::size_t pos, OsrmRequest& r) {
  for (std::string_view entry : split(v, ';')) {
    // An empty entry means no bearing at that position and keeps the list aligned with the
    // positions: "90,20;" gives one bearing and then none.
    if (entry.empty()) {
      r.bearings.emplace_back();
      continue;
    }
    const std::size_t comma = entry.find(',');
    // Every malformed entry is reported at the start of the whole bearings pair, not at the entry
    // itself.
    if (comma == std::string_view::npos) return query_error(pos);
    const auto value = finite_number(entry.substr(0, comma));
    const auto range = finite_number(entry.substr(comma + 1));
    if (!value || !range) return query_error(pos);
    if (*value < 0 || *value > 360 || *range < 0 || *range > 180)
      return OsrmError{"InvalidValue", "Bearing out of range: " + excerpt(entry)};
    r.bearings.push_back(Bearing{*value, *range});
  }
  return std::nullopt;
}

std::optional<OsrmError> parse_radiuses(std::string_view v, std::size_t pos, OsrmRequest& r) {
  for (std::string_view entry : split(v, ';')) {
    // An empty entry falls back to the server's snap limit later. "unlimited" becomes infinity,
    // which no distance exceeds.
    if (entry.empty()) {
      r.radiuses.emplace_back();
      continue;
    }
    if (entry == "unlimited") {
      r.radiuses.push_back(std::numeric_limits<double>::infinity());
      continue;
    }
    const auto metres = finite_number(entry);
    if (!metres) return query_error(pos);
    if (*metres < 0) return OsrmError{"InvalidValue", "Radius must not be negative: " + excerpt(entry)};
    r.radiuses.push_back(*metres);
  }
  return std::nullopt;
}

std::optional<AnnotationKinds> annotation_kinds(std::string_view v) {
  // "true" turns all four kinds on and "false" turns them all off. Anything else is a comma list.
  // An unknown or empty name, such as one left by a trailing comma, rejects the whole value.
  if (v == "true") return AnnotationKinds{true, true, true, true};
  if (v == "false") return AnnotationKinds{};
  AnnotationKinds k;
  for (std::string_view name : split(v, ',')) {
    if (name == "distance") k.distance = true;
    else if (name == "duration") k.duration = true;
    else if (name == "weight") k.weight = true;
    else if (name == "speed") k.speed = true;
    else return std::nullopt;
  }
  return k;
}

// One key=value pair; `pos` is where it starts in the target.
std::optional<OsrmError> apply_option(std::string_view key, std::string_view v, std::size_t pos, OsrmRequest& r) {
  // roundtrip, source and destination are accepted only for trip, and continue_straight and
  // alternatives only for route. On the other service they reach the final else and give a query
  // error.
  const bool trip = r.service == OsrmService::Trip;
  if (key == "overview") {
    if (v == "simplified") r.overview = Overview::Simplified;
    else if (v == "full") r.overview = Overview::Full;
    else if (v == "false") r.overview = Overview::False;
    else return query_error(pos);
  } else if (key == "geometries") {
    if (v == "polyline") r.geometries = GeometryFormat::Polyline;
    else if (v == "polyline6") r.geometries = GeometryFormat::Polyline6;
    else if (v == "geojson") r.geometries = GeometryFormat::GeoJson;
    else return query_error(pos);
  } else if (key == "steps" || key == "skip_waypoints" || key == "generate_hints" ||
             (key == "roundtrip" && trip) || (key == "continue_straight" && !trip)) {
    const auto f = flag(v);
    // continue_straight=default is the one accepted non-boolean. f is then empty, but the
    // assignments below name neither continue_straight nor generate_hints, so *f is never read.
    if (!f && !(key == "continue_straight" && v == "default")) return query_error(pos);
    if (key == "steps") r.steps = *f;
    else if (key == "skip_waypoints") r.skip_waypoints = *f;
    else if (key == "roundtrip") r.roundtrip = *f;
    // continue_straight: the engine has no turn penalties at via points, so it changes nothing;
    // generate_hints: this server issues no hints.
  } else if (key == "annotations") {
    const auto k = annotation_kinds(v);
    if (!k) return query_error(pos);
    r.annotations = *k;
  } else if (key == "bearings") {
    // A repeated bearings or radiuses key replaces the earlier list instead of appending to it.
    r.bearings.clear();
    return parse_bearings(v, pos, r);
  } else if (key == "radiuses") {
    r.radiuses.clear();
    return parse_radiuses(v, pos, r);
  } else if (key == "alternatives" && !trip) {
    // Up to that many alternatives may be given; this server gives the one route.
    if (!flag(v) && !finite_number(v)) return query_error(pos);
  } else if (key == "source" && trip) {
    if (v == "first") r.fixed_first = true;
    else if (v == "any") r.fixed_first = false;
    else return query_error(pos);
  } else if (key == "destination" && trip) {
    if (v == "last") r.fixed_last = true;
    else if (v == "any") r.fixed_last = false;
    else return query_error(pos);
  } else if (key == "hints") {
    // Hints of another server mean nothing here; positions are snapped afresh.
  } else if (key == "approaches" || key == "exclude" || key == "snapping" || key == "waypoints" ||
             key == "format") {
    // These keys get InvalidOptions rather than a generic query error.
    return OsrmError{"InvalidOptions", "Option not supported by this server: " + excerpt(key)};
  } else {
    return query_error(pos);
  }
  return std::nullopt;
}

// pos moves past each pair's raw length plus its '&' before the pair is examined. Empty pairs, as
// in "a=1&&b=2", are skipped but still counted in later offsets.
std::optional<OsrmError> parse_query(std::string_view query, std::size_t offset, OsrmRequest& r) {
  std::size_t pos = offset;
  for (std::string_view pair : split(query, '&')) {
    const std::size_t here = pos;
    pos += pair.size() + 1;
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    // A pair such as "steps" without '=' fails here. "steps=" passes here and then fails in
    // apply_option as an empty flag.
    if (eq == std::string_view::npos) return query_error(here);
    const auto key = percent_decode(pair.substr(0, eq));
    const auto value = percent_decode(pair.substr(eq + 1));
    if (!key || !value) return query_error(here);
    if (auto e = apply_option(*key, *value, here, r)) return e;
  }
  return std::nullopt;
}

// Omitted lists stay empty and pass. A given list must have exactly one entry per position,
// counting empty entries. An open trip needs at least one fixed end.
std::optional<OsrmError> check_counts(const OsrmRequest& r) {
  const std::size_t n = r.positions.size();
  if (!r.bearings.empty() && r.bearings.size() != n)
    return OsrmError{"InvalidOptions", "Number of bearings does not match number of coordinates"};
  if (!r.radiuses.empty() && r.radiuses.size() != n)
    return OsrmError{"InvalidOptions", "Number of radiuses does not match number of coordinates"};
  if (r.service == OsrmService::Trip && !r.roundtrip && !r.fixed_first && !r.fixed_last)
    return OsrmError{"NotImplemented", "A trip without roundtrip needs source=first or destination=last"};
  return std::nullopt;
}

}  // namespace

Parsed parse_osrm_request(std::string_view target, const PointLimits& limits) {
  const std::size_t qmark = target.find('?');
  // Only the first '?' splits the target; any later '?' stays in the query.
  const std::string_view path = target.substr(0, qmark);
  const std::string_view query = qmark == std::string_view::npos ? std::string_view() : target.substr(qmark + 1);

  // "/{service}/{version}/{profile}/{coordinates}"
  const auto parts = split(path, '/');
  // The leading '/' gives an empty first part, so "/route/v1/driving/1,2;3,4" splits into "",
  // route, v1, driving and the coordinates. A trailing '/' makes a sixth part and fails.
  if (parts.size() != 5 || !parts[0].empty()) return url_error(0);
  OsrmRequest r;
  if (parts[1] == "route") r.service = OsrmService::Route;
  else if (parts[1] == "trip") r.service = OsrmService::Trip;
  else return OsrmError{"InvalidService", "Service " + excerpt(parts[1]) + " not found"};
  if (parts[2] != "v1") return OsrmError{"InvalidVersion", "Service version " + excerpt(parts[2]) + " not found"};
  if (parts[3] != "driving" && parts[3] != "car")
    return OsrmError{"InvalidUrl", "Unknown profile " + excerpt(parts[3]) + ": this server routes driving"};

  // The offset of the coordinates in the target is the three segment lengths plus four slashes: 5
  // + 2 + 7 + 4 = 18 for /route/v1/driving/.
  const std::size_t coords_at = parts[1].size() + parts[2].size() + parts[3].size() + 4;
  const auto coords = percent_decode(parts[4]);
  if (!coords) return url_error(coords_at);
  // The count is taken on the decoded text. With the default route limit of 2000, a list of 2001
  // entries is refused as TooBig with the default status 400.
  const std::size_t points = static_cast<std::size_t>(std::count(coords->begin(), coords->end(), ';')) + 1;
  const std::size_t limit = r.service == OsrmService::Route ? limits.route : limits.trip;
  if (points > limit)
    return OsrmError{"TooBig", "Too many coordinates: " + std::to_string(points) + " given, at most " +
                                   std::to_string(limit) + " allowed"};
  if (auto e = parse_positions(*coords, coords_at, r)) return *e;
  // One position passes the limit check but is refused here. Positions are parsed before the
  // query, so a bad coordinate is reported even when the query is also bad.
  if (r.positions.size() < 2) return OsrmError{"InvalidValue", "At least two coordinates are needed"};
  if (auto e = parse_query(query, qmark + 1, r)) return *e;
  if (auto e = check_counts(r)) return *e;
  return r;
}

}  // namespace qb::routing
