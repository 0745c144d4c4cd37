/*
 * Parses and prints release versions held as three unsigned groups; the third group is zero when
 * the text gives only two.
 */
#include "update/version.h"

namespace qb::update {

std::string Version::text() const {
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

Result<Version> parse_version(std::string_view text) {
  const Failure bad{"update: \"" + std::string(text) + "\" is not a version"};
  Version v;
  std::size_t group = 0;
  std::size_t digits = 0;
  for (char c : text) {
    if (c == '.') {
      // A dot needs digits before it and may appear at most twice, so "4..1" and ".4" are refused.
      if (digits == 0 || ++group > 2) return bad;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      // 18 digits fit an unsigned 64-bit group with room to spare.
      if (++digits > 18) return bad;
      v.parts[group] = v.parts[group] * 10 + static_cast<std::uint64_t>(c - '0');
    } else {
      return bad;
    }
  }
  // "4.176" ends in group 1 with digits and is accepted; "4" and "4." are refused.
  if (digits == 0 || group < 1) return bad;
  return v;
}

}  // namespace qb::update
