/*
 * Reads NMEA field text as numbers without allocating. parse_number first checks the text against
 * a strict decimal grammar in is_decimal_text, then converts it with std::from_chars.
 * parse_unsigned adds up digits itself and stops as soon as the value passes 32 bits. trim_space
 * strips six ASCII white-space characters from both ends and returns a view into the same text.
 */
#include "serial_gps/number_text.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace qb::serial_gps {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Index just past a run of digits starting at `i`.
std::size_t skip_digits(std::string_view s, std::size_t i) {
  while (i < s.size() && is_digit(s[i])) ++i;
  return i;
}

// The decimal grammar only; std::from_chars alone would also take words
// such as "inf" and "nan".
bool is_decimal_text(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t int_end = skip_digits(s, i);
  // Digits before and after the point are counted together, so "5." and ".5" pass but a lone "."
  // or sign does not.
  std::size_t digits = int_end - i;
  i = int_end;
  if (i < s.size() && s[i] == '.') {
    const std::size_t frac_end = skip_digits(s, i + 1);
    digits += frac_end - (i + 1);
    i = frac_end;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exp_end = skip_digits(s, i);
    // An "e" needs at least one digit after it, so "1e" and "1e+" fail.
    if (exp_end == i) return false;
    i = exp_end;
  }
  return i == s.size();
}

}  // namespace

std::optional<std::uint32_t> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // The check runs in 64 bits after each digit, so "4294967296" fails at its last digit instead
    // of wrapping.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<double> parse_number(std::string_view text) {
  if (!is_decimal_text(text)) return std::nullopt;
  // from_chars does not take a leading "+", so it is dropped here. The text cannot be empty,
  // because the grammar needs a digit.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value out of range gives result_out_of_range, so "1e400" reads as none.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trim_space(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace qb::serial_gps
