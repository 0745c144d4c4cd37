#pragma once
// A throwaway minisign key pair made with libsodium, writing the same
// public-key and prehashed signature files as the minisign tool (whose own
// files the minisign tests check against), for payloads made in a test.
#include <sodium.h>

#include <string>

#include "fixtures.h"

namespace qb::test {

class TestSigner {
 public:
  TestSigner() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk_, sk_);
    randombytes_buf(key_id_, sizeof key_id_);
  }

  std::string public_key_file() const {
    return "untrusted comment: minisign public key\n" + base64("Ed" + id() + bytes(pk_, sizeof pk_)) + "\n";
  }

  std::string sign(const std::string& payload, const std::string& trusted_comment = "timestamp:0\tfile:q") const {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                       nullptr, 0);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk_);
    const std::string signed_comment = bytes(sig, sizeof sig) + trusted_comment;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(signed_comment.data()),
                         signed_comment.size(), sk_);
    return "untrusted comment: signature from test key\n" + base64("ED" + id() + bytes(sig, sizeof sig)) +
           "\ntrusted comment: " + trusted_comment + "\n" + base64(bytes(global, sizeof global)) + "\n";
  }

 private:
  static std::string bytes(const unsigned char* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }
  std::string id() const { return bytes(key_id_, sizeof key_id_); }
  unsigned char pk_[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk_[crypto_sign_SECRETKEYBYTES];
  unsigned char key_id_[8];
};

}  // namespace qb::test
