/*
 * Turns the Authorization and apikey headers into an Identity by verifying their tokens. A
 * rejected token becomes a 401 ApiError, and a request with neither header gets the fixed anon
 * identity.
 */
#include "auth.h"

#include "jwt.h"

namespace qbc {
namespace {

// The code is PGRST303 only when the reason text is exactly "JWT expired", so it depends on the
// wording verify_jwt returns. Every other rejection is PGRST301.
nlohmann::json verified(const std::string& token, const std::string& secret, std::int64_t now) {
  auto v = verify_jwt(token, secret, now);
  if (auto* rejected = std::get_if<JwtRejected>(&v)) {
    std::string code = rejected->reason == "JWT expired" ? "PGRST303" : "PGRST301";
    throw ApiError{401, code, rejected->reason, std::nullopt, std::nullopt};
  }
  return std::get<nlohmann::json>(v);
}

}  // namespace

Identity identify(const std::optional<std::string>& authorization, const std::optional<std::string>& apikey,
                  const std::string& secret, std::int64_t now) {
  std::optional<nlohmann::json> key;
  // The apikey is verified even when a bearer token is present, so a bad apikey refuses the
  // request although the bearer token decides the identity.
  if (apikey && !apikey->empty()) key = verified(*apikey, secret, now);
  if (authorization && !authorization->empty()) {
    const std::string prefix = "Bearer ";
    // The prefix is compared without regard to case. A header no longer than "Bearer " carries no
    // token and is refused.
    if (authorization->size() <= prefix.size() ||
        !std::equal(prefix.begin(), prefix.end(), authorization->begin(),
                    [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      throw ApiError{401, "PGRST301", "Authorization must be a Bearer token", std::nullopt, std::nullopt};
    auto claims = verified(authorization->substr(prefix.size()), secret, now);
    // verify_jwt only accepts payloads whose role is a string in its allowed set, so this
    // get<std::string> succeeds.
    return {claims["role"].get<std::string>(), claims.dump()};
  }
  if (key) return {(*key)["role"].get<std::string>(), key->dump()};
  return {"anon", R"({"role":"anon"})"};
}

}  // namespace qbc
