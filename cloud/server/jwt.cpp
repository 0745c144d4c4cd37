/*
 * Verifies and signs HS256 JSON Web Tokens, using libsodium for base64url and HMAC-SHA-256 and
 * nlohmann::json for the header and payload. verify_jwt checks, in order, the three-part shape,
 * the decoding, the alg header, the signature, the payload type, exp and role, and returns the
 * first failure's reason. sign_jwt builds the same header.payload signing input that verify_jwt
 * recomputes.
 */
#include "jwt.h"

#include <sodium.h>

#include <array>
#include <vector>

namespace qbc {
namespace {

std::string base64url(const unsigned char* data, std::size_t n) {
  // The encoded-length macro counts a terminating NUL, which the resize below drops.
  std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), data, n, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(out.size() - 1);  // terminating NUL
  return out;
}

bool unbase64url(std::string_view in, std::vector<unsigned char>& out) {
  // Decoded output is never longer than the input, so this size is enough; it is then cut to the n
  // bytes actually written.
  out.resize(in.size());
  std::size_t n = 0;
  if (sodium_base642bin(out.data(), out.size(), in.data(), in.size(), nullptr, &n, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    return false;
  out.resize(n);
  return true;
}

std::array<unsigned char, crypto_auth_hmacsha256_BYTES> hmac(std::string_view data, std::string_view key) {
  std::array<unsigned char, crypto_auth_hmacsha256_BYTES> mac{};
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  crypto_auth_hmacsha256_final(&st, mac.data());
  return mac;
}

}  // namespace

std::variant<nlohmann::json, JwtRejected> verify_jwt(std::string_view token, std::string_view secret,
                                                     std::int64_t now) {
  // sodium_init may be called on every use; only a negative result is a failure.
  if (sodium_init() < 0) return JwtRejected{"crypto unavailable"};
  auto d1 = token.find('.');
  auto d2 = d1 == std::string_view::npos ? d1 : token.find('.', d1 + 1);
  // Accepts exactly two dots. "a.b" and "a.b.c.d" are both refused.
  if (d2 == std::string_view::npos || token.find('.', d2 + 1) != std::string_view::npos)
    return JwtRejected{"JWT is not in three parts"};
  std::vector<unsigned char> header, payload, sig;
  if (!unbase64url(token.substr(0, d1), header) || !unbase64url(token.substr(d1 + 1, d2 - d1 - 1), payload) ||
      !unbase64url(token.substr(d2 + 1), sig))
    return JwtRejected{"JWT is not valid base64url"};
  // Parsing with exceptions off turns bad JSON into a value that is not an object, which the next
  // check refuses.
  auto h = nlohmann::json::parse(header.begin(), header.end(), nullptr, false);
  if (!h.is_object() || h.value("alg", "") != "HS256") return JwtRejected{"JWT algorithm is not HS256"};
  // The MAC covers the header and payload exactly as they appear in the token text, not a
  // re-encoding of the decoded JSON.
  auto mac = hmac(token.substr(0, d2), secret);
  // The length is checked first, so the comparison never reads past either buffer. sodium_memcmp
  // compares in constant time.
  if (sig.size() != mac.size() || sodium_memcmp(sig.data(), mac.data(), mac.size()) != 0)
    return JwtRejected{"JWT signature does not match"};
  auto p = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
  if (!p.is_object()) return JwtRejected{"JWT payload is not an object"};
  if (p.contains("exp")) {
    if (!p["exp"].is_number()) return JwtRejected{"JWT exp is not a number"};
    // A token whose exp equals now is already expired. A payload without exp never expires here.
    if (p["exp"].get<double>() <= static_cast<double>(now)) return JwtRejected{"JWT expired"};
  }
  // A missing role becomes the empty string, which fails the check below.
  auto role = p.value("role", std::string{});
  if (role != "anon" && role != "authenticated" && role != "service_role")
    return JwtRejected{"JWT role is not one this service takes"};
  return p;
}

std::string sign_jwt(const nlohmann::json& payload, std::string_view secret) {
  // Returns an empty token if libsodium cannot start.
  if (sodium_init() < 0) return {};
  std::string h = R"({"alg":"HS256","typ":"JWT"})";
  std::string p = payload.dump();
  std::string signing = base64url(reinterpret_cast<const unsigned char*>(h.data()), h.size()) + "." +
                        base64url(reinterpret_cast<const unsigned char*>(p.data()), p.size());
  auto mac = hmac(signing, secret);
  return signing + "." + base64url(mac.data(), mac.size());
}

}  // namespace qbc
