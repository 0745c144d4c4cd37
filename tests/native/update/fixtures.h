/*
 * Test helpers that read a named file whole from the QB_UPDATE_FIXTURES folder and encode bytes as
 * standard, padded base64 with libsodium, so tests can also feed keys and signatures in encoded
 * form.
 */
#pragma once
// Keys and signatures made with the minisign tool (tests/native/update/fixtures).
#include <sodium.h>

#include <fstream>
#include <sstream>
#include <string>

namespace qb::test {

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QB_UPDATE_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string base64(const std::string& bytes) {
  // sodium_base64_ENCODED_LEN counts the NUL that sodium_bin2base64 writes.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

}  // namespace qb::test
