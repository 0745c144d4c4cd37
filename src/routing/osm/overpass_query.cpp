/*
 * Builds the Overpass QL text that asks for JSON output of every way whose "highway" tag matches
 * one of the listed road classes inside the box. The statement "(._;>;)" adds the member nodes of
 * those ways. The corners are written in fixed notation in south, west, north, east order.
 */
#include "routing/osm/overpass_query.h"

#include <charconv>
#include <cmath>

namespace qb::routing {

// NaN is written as the text "NaN". If to_chars fails, the result is an empty string, because
// `end` is replaced by the buffer start.
std::string plain_decimal(double v) {
  if (std::isnan(v)) return "NaN";
  char buf[400];  // fixed notation of the largest double has 309 digits
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, ec == std::errc() ? end : buf);
}

std::string overpass_query(const BoundingBox& b) {
  std::string q = "[out:json][timeout:90];way[\"highway\"~\"";
  q += "^(motorway|motorway_link|trunk|trunk_link|primary|primary_link|secondary|secondary_link|tertiary|"
       "tertiary_link|residential|unclassified|living_street|service)$";
  q += "\"](";
  q += plain_decimal(b.south) + "," + plain_decimal(b.west) + "," + plain_decimal(b.north) + "," +
       plain_decimal(b.east);
  q += ");(._;>;);out body qt;";
  return q;
}

}  // namespace qb::routing
