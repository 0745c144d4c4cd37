/*
 * Checks resolve_asset_key against a fixed set of keys, using a table of request paths and the key
 * each must reach. It also checks the lenient percent decoder and the content types chosen by
 * extension. As the rows show, queries and fragments are dropped and a directory or bare name
 * reaches its index.html or .html file. Escapes are decoded before lookup. Anything unknown,
 * malformed, climbing with "..", or holding empty segments falls back to the launcher at
 * /index.html.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "app/asset_lookup.h"

using namespace qb::app;

namespace {

// The key "/a b.js" holds a space, so only a request that writes it as %20 can reach it.
const std::set<std::string, std::less<>> kKeys{
    "/index.html", "/app.js", "/login/index.html", "/admin/index.html", "/admin/app.js",
    "/apps/quenbrook/webapp/index.html", "/apps/quenbrook/webapp/app.js", "/shared/gps.js", "/about.html",
    "/a b.js"};

// The predicate handed to resolve_asset_key; std::less<> lets count take a string_view without
// building a string.
bool has(std::string_view k) { return kKeys.count(k) > 0; }

struct Case {
  const char* request;
  const char* key;
};

class Lookup : public testing::TestWithParam<Case> {};

TEST_P(Lookup, ResolvesToKey) { EXPECT_EQ(resolve_asset_key(GetParam().request, has), GetParam().key); }

INSTANTIATE_TEST_SUITE_P(
    Table, Lookup,
    testing::Values(Case{"/", "/index.html"}, Case{"", "/index.html"}, Case{"/index.html", "/index.html"},
                    Case{"/app.js", "/app.js"}, Case{"/admin/", "/admin/index.html"},
                    Case{"/admin", "/admin/index.html"}, Case{"/login", "/login/index.html"},
                    Case{"/login/", "/login/index.html"}, Case{"/about", "/about.html"},
                    Case{"/apps/quenbrook/webapp/", "/apps/quenbrook/webapp/index.html"},
                    Case{"/apps/quenbrook/webapp/?route=12&driver=3", "/apps/quenbrook/webapp/index.html"},
                    Case{"/apps/quenbrook/webapp/app.js?v=4.176", "/apps/quenbrook/webapp/app.js"},
                    Case{"/admin/#routes", "/admin/index.html"},
                    Case{"/shared/unknown.js", "/index.html"},  // no not-found page: the launcher
                    Case{"/%73hared/gps.js", "/shared/gps.js"}, Case{"/a%20b.js", "/a b.js"},
                    Case{"/shared%2Fgps.js", "/shared/gps.js"},
                    Case{"/shared/gps.js%zz", "/index.html"},  // bad escape kept as written
                    Case{"/../../etc/passwd", "/index.html"}, Case{"/shared/../app.js", "/index.html"},
                    Case{"/%2e%2e/%2e%2e/etc/passwd", "/index.html"}, Case{"//app.js", "/index.html"},
                    Case{"/app.js//", "/index.html"}, Case{"/%", "/index.html"}, Case{"/%4", "/index.html"}),
    [](const auto& p) {
      // Test names may hold only letters, digits and underscores, so every other character becomes
      // "_". The index prefix keeps the names unique; for example, row 0 with request "/" is named
      // "0__".
      std::string name = std::to_string(p.index) + "_";
      for (char c : std::string(p.param.request)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(PercentDecode, Lenient) {
  // Valid escapes decode and malformed ones stay as written: "%41" becomes "A", while "%zz" and
  // the cut-off "%4" pass through unchanged.
  EXPECT_EQ(percent_decode_lenient("%41%zz%4"), "A%zz%4");
  // Decoding works byte by byte, so a multi-byte UTF-8 character comes out as its raw bytes.
  EXPECT_EQ(percent_decode_lenient("%E2%9C%93"), "\xE2\x9C\x93");
  EXPECT_EQ(percent_decode_lenient("%"), "%");
}

// Text types carry charset=utf-8, while JSON and fonts do not; a name with no known extension gets
// application/octet-stream.
TEST(ContentType, ByExtension) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("/shared/gps.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/style.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("/apps/quenbrook/webapp/vendor/map-style-bright.json"), "application/json");
  EXPECT_EQ(content_type_for("/shared/fonts/comfortaa.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("/LICENSE"), "application/octet-stream");
}

}  // namespace
