/*
 * Makes the per-run page secret from the system random source, compares secrets, and builds the
 * injected bridge script by writing the secret over the placeholder. The bridge script must
 * contain that placeholder, or building it throws.
 */
#include "bridge/page_secret.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include "host_bridge_js.h"

namespace qb::bridge {

namespace {
constexpr std::string_view kPlaceholder = "@PAGE_SECRET@";
}

std::string make_page_secret() {
  std::array<std::uint8_t, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may return fewer bytes than asked for, so the loop resumes at filled; EINTR is
    // retried.
    ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("bridge: the system gave no random bytes for the page secret");
    }
    filled += static_cast<std::size_t>(n);
  }
  // Each byte becomes two lowercase hex digits, high nibble first, so 0x3c gives "3c".
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // All byte differences are ORed together instead of returning at the first mismatch, so the loop
  // always covers every byte.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string bridge_script(std::string_view secret) {
  std::string script(kHostBridgeJs);
  const std::size_t at = script.find(kPlaceholder);
  if (at == std::string::npos) throw std::logic_error("bridge: the bridge script has no place for the page secret");
  // Only the first occurrence of the placeholder is replaced.
  script.replace(at, kPlaceholder.size(), secret);
  return script;
}

}  // namespace qb::bridge
