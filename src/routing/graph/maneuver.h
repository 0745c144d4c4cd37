#pragma once
#include <string_view>

namespace qb::routing {

// The maneuver modifier for a turn in degrees (positive is to the right);
// each class includes its lower bound.
std::string_view turn_modifier(double turn_deg);

}  // namespace qb::routing
