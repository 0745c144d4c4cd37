#pragma once
// HS256 JSON Web Tokens: verification of what clients present, and minting
// (for the command-line helper and tests).
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace qbc {

struct JwtRejected {
  std::string reason;  // "JWT expired", "invalid signature", …
};

// The payload of a token signed with `secret`, unexpired at `now` (seconds
// since the epoch), whose role is one the service can take.
std::variant<nlohmann::json, JwtRejected> verify_jwt(std::string_view token, std::string_view secret,
                                                     std::int64_t now);

std::string sign_jwt(const nlohmann::json& payload, std::string_view secret);

}  // namespace qbc
