/*
 * Tests the minisign reader and verifier against files made by the minisign tool. Public keys are
 * accepted as a whole .pub file, its bare key line, or base64 of the file. Signatures are accepted
 * as text or base64. Both the prehashed and the legacy kinds are covered, verified in one call or
 * streamed through Verifier. The exact messages for malformed or non-verifying input are checked.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "update/minisign.h"

using namespace qb::update::minisign;
using qb::test::base64;
using qb::test::fixture;

namespace {

// The second line of a file: a key line or a signature line.
std::string line(const std::string& text, int n) {
  std::size_t start = 0;
  // Lines count from 0: each find moves start just past one newline, so line(text, 1) is the
  // base64 line after the untrusted comment.
  for (int i = 0; i < n; ++i) start = text.find('\n', start) + 1;
  // On a last line with no newline, find returns npos and substr clamps, returning the rest of the
  // text.
  return text.substr(start, text.find('\n', start) - start);
}

std::string replace_line(const std::string& text, int n, const std::string& with) {
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) start = text.find('\n', start) + 1;
  // The tail starts at the newline that ended line n, so that newline is kept and line n must end
  // in one.
  return text.substr(0, start) + with + text.substr(text.find('\n', start));
}

// value() assumes the key fixture parses.
PublicKey key_a() { return parse_public_key(fixture("key-a.pub")).value(); }

}  // namespace

TEST(MinisignKey, ReadsEveryFormTheSettingMayTake) {
  const std::string file = fixture("key-a.pub");
  // The forms are the .pub file as written, its key line alone, base64 of the whole file, and that
  // base64 with a trailing newline; all must give the same key id.
  for (const std::string& form : {file, line(file, 1), base64(file), base64(file) + "\n"}) {
    auto k = parse_public_key(form);
    ASSERT_TRUE(k) << form;
    EXPECT_EQ(key_id_hex(k.value().key_id), "CFE634348C6EDD2A");  // as minisign printed it
  }
}

TEST(MinisignKey, RefusesWhatIsNoKey) {
  const std::string file = fixture("key-a.pub");
  const std::string sig_line = line(fixture("payload.key-a.minisig"), 1);
  // Refused are: empty text, a bare "RWQ", a comment with no key line, a signature line in a key's
  // place, a key line cut to 40 characters, and base64 of plain text. Each gives the same single
  // message.
  for (const std::string& bad : {std::string(), std::string("RWQ"), std::string("untrusted comment: x\n"),
                                 sig_line, line(file, 1).substr(0, 40), base64("hello")}) {
    auto k = parse_public_key(bad);
    ASSERT_FALSE(k) << bad;
    EXPECT_EQ(k.error(), "update: the update public key is not a minisign public key");
  }
}

TEST(MinisignSignature, ReadsTextAndBase64) {
  const std::string text = fixture("payload.key-a.minisig");
  for (const std::string& form : {text, base64(text)}) {
    auto s = parse_signature(form);
    ASSERT_TRUE(s) << s.error();
    EXPECT_TRUE(s.value().prehashed);
    // The trusted comment is kept without its "trusted comment: " prefix, with its tab-separated
    // fields untouched.
    EXPECT_EQ(s.value().trusted_comment, "timestamp:1765767600\tfile:payload.bin\thashed");
    EXPECT_EQ(key_id_hex(s.value().key_id), "CFE634348C6EDD2A");
  }
  auto legacy = parse_signature(fixture("payload.key-a-legacy.minisig"));
  ASSERT_TRUE(legacy);
  // The legacy fixture was signed over the file itself, not a hash of it, so prehashed is false.
  EXPECT_FALSE(legacy.value().prehashed);
}

TEST(MinisignSignature, RefusesMalformedFiles) {
  const std::string text = fixture("payload.key-a.minisig");
  std::string sig_bytes;
  {
    // A signature line with an unknown algorithm tag.
    std::string raw(74, '\0');
    raw[0] = 'X';
    raw[1] = 'Y';
    sig_bytes = base64(raw);
  }
  // A key line in the signature line's place is valid base64 but the wrong shape. The global
  // signature case is one byte short of the 64 an Ed25519 signature needs.
  const std::pair<std::string, std::string> cases[] = {
      {"", "not a minisign signature"},
      {"RUQq3W6MNDTmz4Wp", "not a minisign signature"},
      {text.substr(0, text.find("trusted comment: timestamp")), "too few lines"},
      {replace_line(text, 1, "not base64!"), "bad signature line"},
      {replace_line(text, 1, line(fixture("key-a.pub"), 1)), "bad signature line"},
      {replace_line(text, 1, sig_bytes), "unknown signature algorithm"},
      {replace_line(text, 2, "timestamp:1765767600"), "no trusted comment"},
      {replace_line(text, 3, base64(std::string(63, 'x'))), "bad global signature line"},
  };
  for (const auto& [bad, why] : cases) {
    auto s = parse_signature(bad);
    ASSERT_FALSE(s) << bad;
    // Every parse failure shares this prefix and names its reason in parentheses.
    EXPECT_EQ(s.error(), "update: the signature is unreadable (" + why + ")");
  }
}

TEST(MinisignVerify, AcceptsTheToolsPrehashedAndLegacySignatures) {
  const std::string payload = fixture("payload.bin");
  for (const char* name : {"payload.key-a.minisig", "payload.key-a-legacy.minisig"}) {
    auto s = verify(key_a(), parse_signature(fixture(name)).value(), payload);
    EXPECT_TRUE(s) << name << ": " << s.error();
  }
}

TEST(MinisignVerify, VerifiesInPiecesAsTheDownloadArrives) {
  const std::string payload = fixture("payload.bin");
  Verifier v(key_a(), parse_signature(fixture("payload.key-a.minisig")).value());
  // Pieces of 7 bytes make chunk boundaries fall unevenly; substr shortens the last piece, and
  // finish gives the verdict once all bytes are fed.
  for (std::size_t i = 0; i < payload.size(); i += 7) {
    const std::string piece = payload.substr(i, 7);
    v.update({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
  }
  EXPECT_TRUE(v.finish());
}

TEST(MinisignVerify, RefusesWhatDoesNotVerify) {
  const std::string payload = fixture("payload.bin");
  const std::string good = fixture("payload.key-a.minisig");
  std::string flipped = payload;
  // One bit of one byte flipped is enough for both signature kinds to fail.
  flipped[3] ^= 0x01;
  std::string legacy_flipped = flipped;
  const std::string tc_altered = replace_line(good, 2, "trusted comment: timestamp:1765767600\tfile:other.bin\thashed");
  std::string global = line(good, 3);
  // The ternary makes sure the character really changes. Since the global signature covers the
  // file signature together with the trusted comment, breaking it gives the same "altered" message
  // as editing the comment.
  global[5] = global[5] == 'A' ? 'B' : 'A';
  const std::string global_altered = replace_line(good, 3, global);

  struct Case {
    const char* what;
    std::string signature;
    std::string bytes;
    std::string error;
  };
  const Case cases[] = {
      {"other key", fixture("payload.key-b.minisig"), payload,
       "update: the signature was made with another key (key AE1C38224F421B7F, expected CFE634348C6EDD2A)"},
      {"bytes changed", good, flipped, "update: the signature does not match the downloaded file"},
      {"bytes changed (legacy)", fixture("payload.key-a-legacy.minisig"), legacy_flipped,
       "update: the signature does not match the downloaded file"},
      {"truncated", good, payload.substr(0, payload.size() - 1),
       "update: the signature does not match the downloaded file"},
      {"trusted comment altered", tc_altered, payload, "update: the signature's trusted comment was altered"},
      {"global signature altered", global_altered, payload, "update: the signature's trusted comment was altered"},
  };
  for (const Case& c : cases) {
    auto sig = parse_signature(c.signature);
    ASSERT_TRUE(sig) << c.what;
    // key_a() is parsed afresh for each case; parse_signature must succeed so that only verify can
    // fail.
    auto s = verify(key_a(), sig.value(), c.bytes);
    ASSERT_FALSE(s) << c.what;
    EXPECT_EQ(s.error(), c.error) << c.what;
  }
}

TEST(MinisignVerify, AnotherKeysSignatureIsRefusedBeforeDownloading) {
  auto sig = parse_signature(fixture("payload.key-b.minisig")).value();
  Verifier v(key_a(), sig);
  // check_key compares only the key ids, so a wrong key is refused before any byte of the file is
  // fed.
  auto s = v.check_key();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "update: the signature was made with another key (key AE1C38224F421B7F, expected CFE634348C6EDD2A)");
}
