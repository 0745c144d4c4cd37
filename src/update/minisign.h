#pragma once
// minisign public keys and signatures, and verification of a file against
// them (Ed25519 over the file, or over its BLAKE2b-512 hash for prehashed
// signatures, plus the global signature over the trusted comment).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <sodium.h>

#include "common/result.h"

namespace qb::update::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers BLAKE2b-512(file)
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The key line of a public-key file, the whole file's text, or the Base64
// of either (the build setting carries the Base64 of the file).
Result<PublicKey> parse_public_key(std::string_view text);

// A signature file's text, or the Base64 of it.
Result<Signature> parse_signature(std::string_view text);

// Hex of a key id as minisign prints it (most significant byte first).
std::string key_id_hex(const KeyId& id);

// Fed the file in pieces as it arrives; `finish` says whether it verifies.
class Verifier {
 public:
  Verifier(const PublicKey& key, const Signature& sig);
  // Refuses at once a signature made with another key.
  Status check_key() const;
  // The global signature: the trusted comment is what the key holder
  // wrote. Needs no file bytes, so it is checked before downloading.
  Status check_trusted_comment() const;
  void update(std::span<const std::uint8_t> bytes);
  Status finish();

 private:
  PublicKey key_;
  Signature sig_;
  crypto_generichash_state hash_{};
  std::string whole_;  // legacy signatures cover the bytes themselves
};

// The whole check on bytes already in memory.
Status verify(const PublicKey& key, const Signature& sig, std::string_view bytes);

}  // namespace qb::update::minisign
