/*
 * Parses minisign public keys and signatures, each given as text or as the Base64 of that text,
 * and verifies a file against them with libsodium. Parsing decodes fixed-size Base64 lines into
 * PublicKey and Signature. Verifier then takes the file in chunks: for prehashed signatures it
 * hashes them with BLAKE2b-512, and for the others it keeps every byte. finish checks the key id,
 * the Ed25519 signature and last the global signature over the trusted comment. verify runs the
 * same steps on bytes already in memory.
 */
#include "update/minisign.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace qb::update::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// libsodium must be initialised once before use; repeated calls are cheap.
void ensure_sodium() {
  // A function-local static is initialised once even when the first callers run concurrently, so
  // sodium_init runs a single time per process.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
}

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  ensure_sodium();
  // Each 4 Base64 characters decode to at most 3 bytes; the extra 3 leave room for unpadded input.
  // For example, 58 characters get a 45-byte buffer.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // Refused unless decoding reached the last character, so text that stops decoding early, such as
  // trailing junk, fails.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Windows line ends are accepted: a trailing carriage return is dropped from each line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A file's text is given either as is or Base64-encoded.
std::optional<std::string> file_text(std::string_view text) {
  text = trim(text);
  // Text that already starts with the untrusted comment is used as is. Anything else must be
  // Base64 whose decoding starts with that comment.
  if (starts_with(text, kUntrusted)) return std::string(text);
  auto decoded = from_base64(text);
  if (!decoded) return std::nullopt;
  std::string s(decoded->begin(), decoded->end());
  if (!starts_with(s, kUntrusted)) return std::nullopt;
  return s;
}

std::optional<PublicKey> key_from_line(std::string_view line) {
  auto bytes = from_base64(trim(line));
  // A key line decodes to 42 bytes: the two-byte algorithm tag "Ed", an 8-byte key id and a
  // 32-byte Ed25519 key.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
  PublicKey k;
  std::copy_n(bytes->begin() + 2, 8, k.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, k.key.begin());
  return k;
}

bool verify_detached(const std::array<std::uint8_t, 64>& sig, std::span<const std::uint8_t> msg,
                     const std::array<std::uint8_t, 32>& key) {
  return crypto_sign_verify_detached(sig.data(), msg.data(), msg.size(), key.data()) == 0;
}

}  // namespace

std::string key_id_hex(const KeyId& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // minisign stores the id little-endian and prints it as a number.
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    // Each byte gives two hex digits, high nibble first, and the bytes run last to first. Id bytes
    // 01 02 … 08 print as "0807060504030201".
    out += kHex[*it >> 4];
    out += kHex[*it & 0xF];
  }
  return out;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  const Failure bad{"update: the update public key is not a minisign public key"};
  // A bare key line is tried first. Otherwise the text must be a whole key file, whose second line
  // holds the key.
  if (auto k = key_from_line(text)) return *k;
  auto file = file_text(text);
  if (!file) return bad;
  auto lines = lines_of(*file);
  if (lines.size() < 2) return bad;
  if (auto k = key_from_line(lines[1])) return *k;
  return bad;
}

Result<Signature> parse_signature(std::string_view text) {
  const auto bad = [](std::string_view why) { return Failure{"update: the signature is unreadable (" + std::string(why) + ")"}; };
  auto file = file_text(text);
  if (!file) return bad("not a minisign signature");
  auto lines = lines_of(*file);
  if (lines.size() < 4) return bad("too few lines");
  auto sig = from_base64(trim(lines[1]));
  // 74 bytes: a two-byte algorithm tag, the 8-byte key id and the 64-byte signature. "Ed" signs
  // the file itself, and "ED" signs its BLAKE2b-512 hash.
  if (!sig || sig->size() != 74) return bad("bad signature line");
  Signature s;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    s.prehashed = false;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    s.prehashed = true;
  } else {
    return bad("unknown signature algorithm");
  }
  std::copy_n(sig->begin() + 2, 8, s.key_id.begin());
  std::copy_n(sig->begin() + 10, 64, s.signature.begin());
  // The prefix must match exactly, including its blank. The comment is stored without the prefix,
  // because the global signature covers only the text after it.
  if (!starts_with(lines[2], kTrusted)) return bad("no trusted comment");
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = from_base64(trim(lines[3]));
  if (!global || global->size() != 64) return bad("bad global signature line");
  std::copy_n(global->begin(), 64, s.global_signature.begin());
  return s;
}

Verifier::Verifier(const PublicKey& key, const Signature& sig) : key_(key), sig_(sig) {
  ensure_sodium();
  crypto_generichash_init(&hash_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

Status Verifier::check_key() const {
  if (sig_.key_id != key_.key_id)
    return Failure{"update: the signature was made with another key (key " + key_id_hex(sig_.key_id) +
                   ", expected " + key_id_hex(key_.key_id) + ")"};
  return ok_status();
}

void Verifier::update(std::span<const std::uint8_t> bytes) {
  if (sig_.prehashed) {
    crypto_generichash_update(&hash_, bytes.data(), bytes.size());
  } else {
    // A signature over the file itself is checked in one call over the whole message, so every
    // byte is kept in memory until finish.
    whole_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
}

Status Verifier::finish() {
  if (auto k = check_key(); !k) return k;
  bool ok = false;
  if (sig_.prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&hash_, digest.data(), digest.size());
    ok = verify_detached(sig_.signature, digest, key_.key);
  } else {
    ok = verify_detached(sig_.signature,
                         {reinterpret_cast<const std::uint8_t*>(whole_.data()), whole_.size()}, key_.key);
  }
  if (!ok) return Failure{"update: the signature does not match the downloaded file"};
  return check_trusted_comment();
}

Status Verifier::check_trusted_comment() const {
  if (auto k = check_key(); !k) return k;
  // The global signature covers the 64 signature bytes followed by the trusted comment text.
  // Neither can be swapped without this check failing.
  std::vector<std::uint8_t> signed_comment(sig_.signature.begin(), sig_.signature.end());
  signed_comment.insert(signed_comment.end(), sig_.trusted_comment.begin(), sig_.trusted_comment.end());
  if (!verify_detached(sig_.global_signature, signed_comment, key_.key))
    return Failure{"update: the signature's trusted comment was altered"};
  return ok_status();
}

Status verify(const PublicKey& key, const Signature& sig, std::string_view bytes) {
  Verifier v(key, sig);
  v.update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  return v.finish();
}

}  // namespace qb::update::minisign
