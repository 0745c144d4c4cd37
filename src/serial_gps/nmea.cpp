#include "serial_gps/nmea.h"

#include <spdlog/fmt/fmt.h>

#include <array>

#include "serial_gps/number_text.h"

namespace qb::serial_gps {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Optional "+", then hex digits of either case, fitting in 8 bits.
// Anything else reads as 0, which a real sentence rarely sums to.
unsigned expected_checksum(std::string_view text) {
  text = trim_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  unsigned value = 0;
  for (char c : text) {
    const int d = hex_digit(c);
    if (d < 0) return 0;
    value = value * 16 + static_cast<unsigned>(d);
    if (value > 0xFF) return 0;
  }
  return value;
}

// GGA needs 10 fields and RMC 9; only the first 10 are ever looked at.
constexpr std::size_t kFieldsKept = 10;

struct Fields {
  std::array<std::string_view, kFieldsKept> first;
  std::size_t count = 0;
};

Fields split_fields(std::string_view body) {
  Fields f;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = body.find(',', start);
    const std::string_view field = body.substr(start, comma == std::string_view::npos ? body.npos : comma - start);
    if (f.count < kFieldsKept) f.first[f.count] = field;
    ++f.count;
    if (comma == std::string_view::npos) return f;
    start = comma + 1;
  }
}

std::string some_or_none(const std::optional<std::uint32_t>& v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}

// RMC with status "A": position, speed and course, plus the GGA values.
std::optional<GpsPosition> rmc_position(const Fields& f, const GgaValues& gga) {
  const auto lat = nmea_to_decimal(f.first[3], f.first[4]);
  const auto lon = nmea_to_decimal(f.first[5], f.first[6]);
  if (!lat || !lon) return std::nullopt;
  GpsPosition p;
  p.lat = *lat;
  p.lon = *lon;
  if (auto knots = parse_number(f.first[7])) p.speed_mps = *knots * kKnotsToMps;
  p.heading = parse_number(f.first[8]);
  p.accuracy = gga.hdop ? *gga.hdop * kHdopToMetres : kDefaultAccuracyM;
  p.altitude = gga.altitude;
  p.sats = gga.sats;
  p.hdop = gga.hdop;
  p.fix_quality = gga.fix_quality;
  return p;
}

}  // namespace

bool verify_checksum(std::string_view sentence) {
  const std::size_t star = sentence.find('*');
  if (star == std::string_view::npos) return true;
  unsigned computed = 0;
  for (std::size_t i = 1; i < star; ++i) computed ^= static_cast<unsigned char>(sentence[i]);
  return computed == expected_checksum(sentence.substr(star + 1));
}

std::optional<double> nmea_to_decimal(std::string_view value, std::string_view hemisphere) {
  if (value.empty() || hemisphere.empty()) return std::nullopt;
  const std::size_t dot = value.find('.');
  if (dot == std::string_view::npos || dot <= 2) return std::nullopt;
  // Two digits of whole minutes stand before the "."; any non-ASCII text
  // fails to read as a number, so no character is ever split.
  const auto degrees = parse_number(value.substr(0, dot - 2));
  const auto minutes = parse_number(value.substr(dot - 2));
  if (!degrees || !minutes) return std::nullopt;
  const double result = *degrees + *minutes / 60;
  return hemisphere == "S" || hemisphere == "W" ? -result : result;
}

std::optional<Fix> NmeaDecoder::decode_line(std::string_view line) {
  line = trim_space(line);
  if (line.empty() || line.front() != '$' || !verify_checksum(line)) return std::nullopt;
  const Fields f = split_fields(line.substr(0, line.find('*')));
  // The talker (GP, GN, GL, …) does not matter; only the last three
  // characters of the address name the sentence.
  const std::string_view address = f.first[0];
  if (address.ends_with("GGA")) {
    if (f.count >= 10) {
      gga_ = {parse_unsigned(f.first[6]), parse_unsigned(f.first[7]), parse_number(f.first[8]),
              parse_number(f.first[9])};
    }
    return std::nullopt;
  }
  if (!address.ends_with("RMC") || f.count < 9 || f.first[2] != "A") return std::nullopt;
  auto position = rmc_position(f, gga_);
  if (!position) return std::nullopt;
  ++fixes_;
  Fix fix{*position, std::nullopt};
  if (fixes_ == 1 || fixes_ % kFixLogCadence == 0) {
    fix.log_line = fmt::format("serial_gps: RMC #{} lat={:.6f} lon={:.6f} sats={}", fixes_, position->lat,
                               position->lon, some_or_none(position->sats));
  }
  return fix;
}

}  // namespace qb::serial_gps
