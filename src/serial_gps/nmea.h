#pragma once
// NMEA 0183 decoding: checksums, coordinates, and the RMC/GGA sentences
// that make a fix. Pure; one decoder belongs to one reader thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "serial_gps/gps_position.h"

namespace qb::serial_gps {

inline constexpr double kKnotsToMps = 0.514444;
inline constexpr double kHdopToMetres = 4;
inline constexpr double kDefaultAccuracyM = 10;
inline constexpr std::uint64_t kFixLogCadence = 60;

// `sentence` is a whole line starting with "$". Sentences without "*" pass.
bool verify_checksum(std::string_view sentence);

// ddmm.mmmm / dddmm.mmmm plus hemisphere → decimal degrees.
std::optional<double> nmea_to_decimal(std::string_view value, std::string_view hemisphere);

struct Fix {
  GpsPosition position;
  // Set for the first fix and every 60th: the reader logs it at Info.
  std::optional<std::string> log_line;
};

// Kept from the last accepted GGA sentence, copied into every later fix.
struct GgaValues {
  std::optional<std::uint32_t> fix_quality;
  std::optional<std::uint32_t> sats;
  std::optional<double> hdop;
  std::optional<double> altitude;
};

class NmeaDecoder {
 public:
  // One line as read (surrounding white space allowed). A fix only comes
  // from a valid RMC sentence; GGA values are remembered for later fixes.
  std::optional<Fix> decode_line(std::string_view line);

  std::uint64_t fix_count() const { return fixes_; }

 private:
  GgaValues gga_;
  std::uint64_t fixes_ = 0;
};

}  // namespace qb::serial_gps
