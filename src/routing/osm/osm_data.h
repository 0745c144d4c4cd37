#pragma once
// Road data reduced from an Overpass answer: plain node and way lists, in
// answer order, ready for the graph builder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace qb::routing {

struct OsmNode {
  std::int64_t id;
  double lat;
  double lon;
};

enum class Oneway { Both, Forward, Reverse };

struct OsmWay {
  std::vector<std::int64_t> node_ids;
  std::string highway;  // never empty
  std::string name;
  std::string ref;
  std::string junction;
  Oneway oneway = Oneway::Both;
  std::optional<double> maxspeed_mph;
};

struct OsmData {
  std::vector<OsmNode> nodes;
  std::vector<OsmWay> ways;

  // Reads an Overpass JSON answer ({"elements": [...]}) and reduces it in
  // one pass: nodes are kept, ways only with a non-empty "highway" tag. The
  // answer is checked whole first, so a malformed element anywhere fails the
  // read and nothing is reduced from it.
  static Result<OsmData> parse(std::string_view answer);
};

// The tags a way is reduced from; a tag whose JSON value is not a string is
// absent.
struct WayTags {
  std::optional<std::string_view> highway, oneway, junction, maxspeed, name, ref;
};

// Returns nothing when the way has no usable "highway" tag.
std::optional<OsmWay> reduce_way(std::vector<std::int64_t> node_ids, const WayTags& tags);

Oneway oneway_rule(std::string_view oneway, std::string_view junction);

// The "maxspeed" tag in miles per hour: "30 mph", "50 km/h", "50kmh", "50".
std::optional<double> parse_maxspeed_mph(std::string_view text);

}  // namespace qb::routing
