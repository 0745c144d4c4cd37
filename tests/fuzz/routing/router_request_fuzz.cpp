// Request lines from anyone on the network: the OSRM parser and the HTTP head
// parser never crash, and what parses keeps the limits the router relies on.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "routing/router/http_server.h"
#include "routing/router/osrm_request.h"

using namespace qb::routing;

// Every input goes to both parsers; for the head parser, only the absence of a crash is checked
// and its result is thrown away.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)parse_request_head(input);

  // Route requests may carry at most 50 points and trip requests at most 20, so each parsed
  // request is checked against the limit of its own service.
  const PointLimits limits{50, 20};
  auto parsed = parse_osrm_request(input, limits);
  // A refusal must carry a code and a message, always with status 400, and a message of at most
  // 200 characters.
  if (const auto* e = std::get_if<OsrmError>(&parsed)) {
    if (e->code.empty() || e->message.empty() || e->http_status != 400 || e->message.size() > 200) std::abort();
    return 0;
  }
  const OsrmRequest& r = std::get<OsrmRequest>(parsed);
  const std::size_t n = r.positions.size();
  const std::size_t limit = r.service == OsrmService::Route ? limits.route : limits.trip;
  // A parsed request always has at least two positions and no more than its service allows.
  if (n < 2 || n > limit) std::abort();
  // The test is written as not-less-or-equal, so a NaN coordinate aborts too.
  for (const Position& p : r.positions)
    if (!(std::fabs(p.lon) <= 180) || !(std::fabs(p.lat) <= 90)) std::abort();
  // Bearings and radiuses are optional lists: when given, they hold one entry per position, and
  // each entry may itself be empty.
  if (!r.bearings.empty() && r.bearings.size() != n) std::abort();
  if (!r.radiuses.empty() && r.radiuses.size() != n) std::abort();
  for (const auto& b : r.bearings)
    if (b && !(b->value >= 0 && b->value <= 360 && b->range >= 0 && b->range <= 180)) std::abort();
  for (const auto& radius : r.radiuses)
    if (radius && !(*radius >= 0)) std::abort();
  return 0;
}
