/*
 * Tests the service's request checks. It covers sign_jwt and verify_jwt with a shared secret and
 * an explicit clock, and identify, which picks a role from the Authorization header and the
 * apikey. It also covers storage object names and Cache-Control values, Prefer header parsing, and
 * two adjustments made before the HTTP library sees a request: shortening overlong request lines
 * and removing brotli from Accept-Encoding. Rejections come back either as a JwtRejected reason or
 * as an ApiError carrying an HTTP status.
 */
#include "api_error.h"
#include "auth.h"
#include "http_server.h"
#include "jwt.h"
#include "rest.h"
#include "storage.h"

#include <gtest/gtest.h>

using namespace qbc;

namespace {
// Signing key shared by every token in these tests.
const std::string kSecret = "0123456789abcdef0123456789abcdef-local";

// Runs verify_jwt at the given second and returns its rejection reason, or "accepted".
std::string rejected(const std::string& token, std::int64_t now = 1000) {
  auto v = verify_jwt(token, kSecret, now);
  if (auto* r = std::get_if<JwtRejected>(&v)) return r->reason;
  return "accepted";
}
}  // namespace

TEST(CloudJwt, AcceptsItsOwnTokensUntilTheyExpire) {
  auto token = sign_jwt({{"role", "authenticated"}, {"team_id", "t1"}, {"exp", 2000}}, kSecret);
  auto v = verify_jwt(token, kSecret, 1000);
  ASSERT_TRUE(std::holds_alternative<nlohmann::json>(v));
  EXPECT_EQ(std::get<nlohmann::json>(v)["team_id"], "t1");
  // When now equals exp, the token is already expired.
  EXPECT_EQ(rejected(token, 2000), "JWT expired");
  // A token without exp is accepted at any time.
  EXPECT_EQ(rejected(sign_jwt({{"role", "anon"}}, kSecret)), "accepted");
}

TEST(CloudJwt, RefusesForgedAndMalformedTokens) {
  auto token = sign_jwt({{"role", "authenticated"}, {"team_id", "t1"}}, kSecret);
  std::string flipped = token;
  // The second-to-last character lies in the signature. Setting it to 'B' when it is 'A', and to
  // 'A' otherwise, always changes it.
  flipped[flipped.size() - 2] = flipped[flipped.size() - 2] == 'A' ? 'B' : 'A';
  EXPECT_EQ(rejected(flipped), "JWT signature does not match");
  EXPECT_EQ(rejected(sign_jwt({{"role", "authenticated"}}, "another secret of enough length....")),
            "JWT signature does not match");
  EXPECT_EQ(rejected(sign_jwt({{"role", "postgres"}}, kSecret)), "JWT role is not one this service takes");
  EXPECT_EQ(rejected("a.b"), "JWT is not in three parts");
  EXPECT_EQ(rejected("a.b.c.d"), "JWT is not in three parts");
  // This token is refused for its algorithm, not for its empty signature part.
  EXPECT_EQ(rejected("eyJhbGciOiJub25lIn0.e30."), "JWT algorithm is not HS256");
  EXPECT_EQ(rejected("!!.??.**"), "JWT is not valid base64url");
}

TEST(CloudAuth, BearerTokenWinsAndBadTokensAreNeverDowngraded) {
  auto anon = sign_jwt({{"role", "anon"}}, kSecret);
  auto team = sign_jwt({{"role", "authenticated"}, {"team_id", "t"}}, kSecret);
  // Without a header or an apikey, the caller is anon.
  EXPECT_EQ(identify(std::nullopt, std::nullopt, kSecret, 0).role, "anon");
  EXPECT_EQ(identify(std::nullopt, anon, kSecret, 0).role, "anon");
  // A valid bearer token outranks the apikey's role.
  EXPECT_EQ(identify("Bearer " + team, anon, kSecret, 0).role, "authenticated");
  // A bad bearer token, a non-Bearer scheme, or a bad apikey next to a good bearer all end in 401
  // instead of falling back to the apikey's anon role.
  for (const auto& [auth, key] : std::vector<std::pair<std::string, std::string>>{
           {"Bearer nonsense", anon}, {"Basic " + team, anon}, {"Bearer " + team, "nonsense"}}) {
    try {
      identify(auth, key, kSecret, 0);
      FAIL() << auth;
    } catch (const ApiError& e) {
      EXPECT_EQ(e.status, 401);
    }
  }
}

TEST(CloudStorage, ObjectNamesAndCacheLifetimes) {
  EXPECT_EQ(clean_object_name("abc.jpg"), "abc.jpg");
  EXPECT_EQ(clean_object_name("folder/abc.jpg"), "folder/abc.jpg");
  // An empty result means the name is refused. Refused names include empty names, .. and .
  // segments, empty segments, leading or trailing slashes, backslashes and control characters.
  for (const char* bad : {"", "../x", "a//b", "a/./b", "/a", "a/", "a\\b", "a\nb"}) EXPECT_EQ(clean_object_name(bad), "") << bad;
  // A bare number of seconds gains the max-age= prefix, a max-age value passes unchanged, and
  // anything else falls back to an hour.
  EXPECT_EQ(cache_control_value("31536000"), "max-age=31536000");
  EXPECT_EQ(cache_control_value("max-age=60"), "max-age=60");
  EXPECT_EQ(cache_control_value("no-store; evil"), "max-age=3600");
}

TEST(CloudPrefer, ReadsEveryPreferenceSupabaseJsCombines) {
  // Preferences are comma-separated, may have spaces after the commas, and may come in any order.
  auto p = parse_prefer("return=representation,count=exact, resolution=merge-duplicates");
  EXPECT_TRUE(p.representation && p.count && p.merge_duplicates && !p.ignore_duplicates);
  auto q = parse_prefer("resolution=ignore-duplicates,missing=default,return=minimal");
  EXPECT_TRUE(!q.representation && !q.count && q.ignore_duplicates && q.missing_default);
  EXPECT_FALSE(parse_prefer("").representation);
}

TEST(CloudHttp, RequestLinesTooLongForTheLibraryAreShortenedAndRestored) {
  // A 9000-byte in-list makes the request line far longer than the library accepts.
  std::string list(9000, 'a');
  std::string target = "/rest/v1/map_customers?select=id&name=in.(" + list + ")&note=a%20b";
  auto shorter = shorten_request_line("GET " + target + " HTTP/1.1\r\n");
  ASSERT_TRUE(shorter);
  EXPECT_EQ(shorter->target, target);
  // The short line keeps the method and HTTP version around a short target starting with /, while
  // target keeps the full original for restore_target.
  EXPECT_LT(shorter->short_line.size(), 100u);
  EXPECT_EQ(shorter->short_line.rfind("GET /", 0), 0u);
  EXPECT_EQ(shorter->short_line.substr(shorter->short_line.size() - 11), " HTTP/1.1\r\n");

  httplib::Request req;
  req.path = "/placeholder";
  req.params.emplace("stale", "x");
  // restore_target percent-decodes the path, drops parameters parsed from the short line, and
  // keeps repeated keys.
  restore_target(req, "/rest/v1/map%20x?select=id&note=a%20b&note=c");
  EXPECT_EQ(req.path, "/rest/v1/map x");
  EXPECT_EQ(req.params.count("stale"), 0u);
  EXPECT_EQ(req.params.count("note"), 2u);
  EXPECT_EQ(req.get_param_value("select"), "id");

  // Left to the library as they are: short lines, and lines it refuses anyway.
  for (const std::string& line : {std::string("GET /rest/v1/x?a=1 HTTP/1.1\r\n"), "GET /a?" + list + "?b HTTP/1.1\r\n",
                                  "GET http://x/" + list + " HTTP/1.1\r\n", "GET" + list + "\r\n"})
    EXPECT_FALSE(shorten_request_line(line)) << line.substr(0, 30);
}

TEST(CloudHttp, BrotliIsNeverOfferedToTheLibrary) {
  // Brotli tokens are removed whatever their case or q value, and so is x-brz. The remaining
  // tokens are trimmed, rejoined with ", ", and empty ones are dropped.
  const std::pair<std::string, std::string> cases[] = {
      {"gzip, deflate, br", "gzip, deflate"},
      {"br", ""},
      {"BR;q=1.0, gzip;q=0.8", "gzip;q=0.8"},
      {" gzip ,  identity ", "gzip, identity"},
      {"x-brz, deflate", "deflate"},
      {"", ""},
      {"gzip,,br,", "gzip"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(accept_encoding_without_brotli(value), expected) << value;
}
