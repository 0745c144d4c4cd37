/*
 * Downloads road data for a bounding box from a list of Overpass endpoints. The query text is
 * built once. Each of up to kOverpassAttempts rounds tries every endpoint in order. The first
 * endpoint that returns a 2xx status, a body that arrived whole and data that parses wins at once.
 * Pauses come only between rounds and go through the source's `wait` function, so a caller can
 * replace the real sleep. When everything fails, only the last error seen is reported.
 */
#include "routing/osm/fetch.h"

#include <thread>

#include "build_settings.h"
#include "routing/osm/http_client.h"
#include "routing/osm/http_status.h"

namespace qb::routing {

OverpassSource default_overpass_source() {
  return {{std::string(settings::kOverpassPrimary), std::string(settings::kOverpassMirror)},
          [](std::chrono::seconds s) { std::this_thread::sleep_for(s); }};
}

// The attempt number is clamped into the table: attempt 2 waits 2 s, 3 waits 5 s, and 4 or any
// later attempt waits 10 s. Attempts below 2 fall back to the first entry.
std::chrono::seconds wait_before_attempt(int attempt) {
  static constexpr int kWaits[] = {2, 5, 10};
  const int i = attempt - 2;
  return std::chrono::seconds(kWaits[i < 0 ? 0 : (i > 2 ? 2 : i)]);
}

Result<OsmData> fetch_osm_data(const BoundingBox& box, const OverpassSource& source) {
  auto client = HttpClient::create(source.timeout);
  if (!client) return Failure{"HTTP client error: " + client.error()};
  const std::string query = overpass_query(box);
  std::string last_error;
  for (int attempt = 1; attempt <= kOverpassAttempts; ++attempt) {
    // There is no pause between endpoints inside one round, only before the second and later
    // rounds.
    if (attempt >= 2) source.wait(wait_before_attempt(attempt));
    for (const std::string& endpoint : source.endpoints) {
      auto reply = client.value().post_form(endpoint, "data", query);
      if (!reply) {
        last_error = "Request error from " + endpoint + ": " + reply.error();
        continue;
      }
      const HttpReply& r = reply.value();
      // Any status outside 200..299 moves on to the next endpoint, redirects included.
      if (r.status < 200 || r.status > 299) {
        last_error = "HTTP " + http_status_text(r.status) + " from " + endpoint;
        continue;
      }
      // The status was 2xx, but the body broke off part way, so it is not parsed.
      if (!r.read_error.empty()) {
        last_error = "Parse error from " + endpoint + ": " + r.read_error;
        continue;
      }
      auto data = OsmData::parse(r.body);
      if (!data) {
        last_error = "Parse error from " + endpoint + ": " + data.error();
        continue;
      }
      return data;
    }
  }
  // The message carries only the failure of the last endpoint in the last round.
  return Failure{"All Overpass endpoints failed after " + std::to_string(kOverpassAttempts) +
                 " attempts: " + last_error};
}

}  // namespace qb::routing
