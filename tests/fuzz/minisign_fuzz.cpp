// Public keys and signature files come from a build setting and from the
// update server's manifest: neither parser may crash on any text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qb::update::minisign;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto key = parse_public_key(text);
  auto sig = parse_signature(text);
  if (sig) {
    // Verify against a fixed key so the verifier runs on every readable signature.
    PublicKey k = key ? key.value() : PublicKey{};
    k.key_id = sig.value().key_id;
    (void)verify(k, sig.value(), text);
  }
  return 0;
}
