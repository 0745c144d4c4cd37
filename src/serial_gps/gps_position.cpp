/*
 * Turns a position into JSON whose keys keep the order written here. Each empty optional becomes
 * null rather than being left out, so every object carries the same keys.
 */
#include "serial_gps/gps_position.h"

namespace qb::serial_gps {

namespace {
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json();
}
}  // namespace

nlohmann::ordered_json to_json(const GpsPosition& p) {
  return {{"lat", p.lat},
          {"lon", p.lon},
          {"speed_mps", or_null(p.speed_mps)},
          {"heading", or_null(p.heading)},
          {"accuracy", p.accuracy},
          {"altitude", or_null(p.altitude)},
          {"sats", or_null(p.sats)},
          {"hdop", or_null(p.hdop)},
          {"fix_quality", or_null(p.fix_quality)}};
}

}  // namespace qb::serial_gps
