/*
 * Tests pick_update and check_release_comment. pick_update reads a manifest JSON object and
 * returns an optional Offer that is filled only when the manifest's version is numerically greater
 * than the current one and it carries a signature and url for the requested platform.
 * check_release_comment accepts a trusted comment only when it names exactly the offered version
 * and includes the platform among those it lists. Errors come back as full messages, which the
 * tests compare word for word.
 */
#include <gtest/gtest.h>

#include "update/manifest.h"

using namespace qb::update;
using nlohmann::json;

namespace {

// A well-formed manifest with entries for two platforms; the tests break copies of it one field at
// a time.
json manifest(const std::string& version) {
  return json{{"version", version},
              {"notes", "Quenbrook " + version},
              {"pub_date", "2026-12-15T03:00:00Z"},
              {"platforms",
               {{"darwin-aarch64", {{"signature", "sig-mac"}, {"url", "https://u.test/download/macos/a.tar.gz"}}},
                {"linux-x86_64", {{"signature", "sig-linux"}, {"url", "https://u.test/download/linux/q"}}}}}};
}

// Every test compares against 4.176.0; value() assumes this literal parses.
const Version kCurrent = parse_version("4.176.0").value();

}  // namespace

TEST(Manifest, OffersANewerVersionWithThisPlatformsEntry) {
  auto r = pick_update(manifest("4.177.0"), "linux-x86_64", kCurrent);
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(r.value().has_value());
  // r is a Result around an optional Offer: the first assertion checks that there is no error, the
  // second that something was offered.
  const Offer& o = *r.value();
  EXPECT_EQ(o.version, "4.177.0");
  EXPECT_EQ(o.notes, "Quenbrook 4.177.0");
  EXPECT_EQ(o.date, "2026-12-15T03:00:00Z");
  EXPECT_EQ(o.url, "https://u.test/download/linux/q");
  EXPECT_EQ(o.signature, "sig-linux");
}

TEST(Manifest, NewerMeansNumericallyGreater) {
  // A two-part "4.176" is not newer than 4.176.0, and "4.176.10" is newer because its third part
  // compares as the number 10.
  const std::pair<const char*, bool> cases[] = {{"4.177.0", true},  {"4.176.1", true},  {"4.176.10", true},
                                                {"5.0.0", true},    {"4.176.0", false}, {"4.176", false},
                                                {"4.175.99", false}, {"3.999.0", false}};
  for (const auto& [version, newer] : cases) {
    auto r = pick_update(manifest(version), "linux-x86_64", kCurrent);
    ASSERT_TRUE(r) << version << ": " << r.error();
    EXPECT_EQ(r.value().has_value(), newer) << version;
  }
}

TEST(Manifest, BrokenManifestsAreErrors) {
  json no_platform = manifest("4.177.0");
  no_platform["platforms"].erase("linux-x86_64");
  json no_signature = manifest("4.177.0");
  no_signature["platforms"]["linux-x86_64"].erase("signature");
  json no_url = manifest("4.177.0");
  no_url["platforms"]["linux-x86_64"]["url"] = "";
  json no_platforms = manifest("4.177.0");
  no_platforms.erase("platforms");
  // An empty url string is refused the same way an absent signature is. A version with a suffix
  // such as "-beta" is an error, not "not newer". The darwin-aarch64 entry plays no part in any of
  // these messages.
  const std::pair<json, const char*> cases[] = {
      {json::array(), "update: the manifest is not a JSON object"},
      {json{{"platforms", json::object()}}, "update: the manifest has no version"},
      {manifest("4.177-beta"), "update: \"4.177-beta\" is not a version"},
      {no_platforms, "update: the manifest has no platforms"},
      {no_platform, "update: the manifest offers no build for linux-x86_64"},
      {no_signature, "update: the manifest's linux-x86_64 entry has no signature"},
      {no_url, "update: the manifest's linux-x86_64 entry has no url"},
  };
  for (const auto& [m, error] : cases) {
    auto r = pick_update(m, "linux-x86_64", kCurrent);
    ASSERT_FALSE(r) << m.dump();
    EXPECT_EQ(r.error(), error);
  }
}

// The version comparison comes before the platform lookup, so a manifest that is not newer is no
// error even without a linux-x86_64 entry.
TEST(Manifest, AnOlderManifestNeedsNoEntryForThisPlatform) {
  json m = manifest("4.176.0");
  m["platforms"].erase("linux-x86_64");
  auto r = pick_update(m, "linux-x86_64", kCurrent);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r.value().has_value());
}

TEST(ReleaseComment, NamesExactlyTheOfferedVersionAndThisPlatform) {
  // Accepted form: "Quenbrook", one space, the exact version text, one space, then space-separated
  // platforms of which one equals the requested platform exactly. "4.177" is refused though
  // numerically equal. Doubled or trailing spaces make the whole comment unreadable rather than a
  // platform mismatch. The platform part is quoted back in the message as given.
  const struct {
    const char* comment;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"Quenbrook 4.177.0 linux-x86_64", nullptr},
      {"Quenbrook 4.177.0 darwin-aarch64 linux-x86_64", nullptr},
      {"Quenbrook 4.175.0 linux-x86_64", "update: the signature is for version 4.175.0, but the manifest offers 4.177.0"},
      {"Quenbrook 4.177 linux-x86_64", "update: the signature is for version 4.177, but the manifest offers 4.177.0"},
      {"Quenbrook 4.177.0 linux-aarch64", "update: the signature is for linux-aarch64, not for linux-x86_64"},
      {"Quenbrook 4.177.0 linux", "update: the signature is for linux, not for linux-x86_64"},
      {"Quenbrook 4.177.0 linux-x86_64-debug", "update: the signature is for linux-x86_64-debug, not for linux-x86_64"},
      {"Quenbrook 4.177.0", "update: the signature's trusted comment \"Quenbrook 4.177.0\" does not name a Quenbrook release"},
      {"Quenbrook  4.177.0 linux-x86_64",
       "update: the signature's trusted comment \"Quenbrook  4.177.0 linux-x86_64\" does not name a Quenbrook release"},
      {"Quenbrook 4.177.0 linux-x86_64 ",
       "update: the signature's trusted comment \"Quenbrook 4.177.0 linux-x86_64 \" does not name a Quenbrook release"},
      {"Other 4.177.0 linux-x86_64",
       "update: the signature's trusted comment \"Other 4.177.0 linux-x86_64\" does not name a Quenbrook release"},
      {"", "update: the signature's trusted comment \"\" does not name a Quenbrook release"},
  };
  for (const auto& c : cases) {
    // The offered version is passed as text, not as a parsed Version, so it is matched character
    // for character.
    auto s = check_release_comment(c.comment, "4.177.0", "linux-x86_64");
    if (c.error == nullptr) {
      EXPECT_TRUE(s) << c.comment << ": " << s.error();
    } else {
      ASSERT_FALSE(s) << c.comment;
      EXPECT_EQ(s.error(), c.error) << c.comment;
    }
  }
}
