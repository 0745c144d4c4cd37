#pragma once
// The two number forms NMEA fields are read as. Empty or malformed text
// gives none; nothing here allocates.
#include <cstdint>
#include <optional>
#include <string_view>

namespace qb::serial_gps {

// An optional "+", then one or more decimal digits; at most 4294967295.
std::optional<std::uint32_t> parse_unsigned(std::string_view text);

// Optional sign, digits with an optional fraction, optional exponent.
// Words such as "inf" or "nan" are not numbers, and neither is a value too
// large or too small to hold.
std::optional<double> parse_number(std::string_view text);

// Space, tab, line feed, vertical tab, form feed and carriage return.
std::string_view trim_space(std::string_view text);

}  // namespace qb::serial_gps
