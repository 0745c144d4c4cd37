#pragma once
// Release versions as the update manifest and the host carry them: two or
// three groups of digits, compared group by group as numbers.
#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qb::update {

struct Version {
  std::array<std::uint64_t, 3> parts{};
  auto operator<=>(const Version&) const = default;
  std::string text() const;  // always three groups
};

// "4.176" reads as 4.176.0; anything but digit groups is refused.
Result<Version> parse_version(std::string_view text);

}  // namespace qb::update
