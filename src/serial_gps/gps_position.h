#pragma once
// One decoded fix, as the pages receive it in "serial-gps-position".
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace qb::serial_gps {

struct GpsPosition {
  double lat = 0;  // degrees, south negative
  double lon = 0;  // degrees, west negative
  std::optional<double> speed_mps;
  std::optional<double> heading;  // degrees, as the receiver reports its course
  double accuracy = 0;            // metres, estimated
  std::optional<double> altitude;  // metres
  std::optional<std::uint32_t> sats;
  std::optional<double> hdop;
  std::optional<std::uint32_t> fix_quality;
};

// All nine keys, absent values as null.
nlohmann::ordered_json to_json(const GpsPosition& p);

}  // namespace qb::serial_gps
