/*
 * Compares the compiled-in page table with the staged page files in the directory named by
 * QB_STAGED_PAGES. Every file must be present under its "/"-prefixed relative path with identical
 * bytes, and the two counts must match. Other tests cover the launcher fallback, and Brotli
 * decoding held to an exact recorded size. serve_page_from is given its own key and body lookups
 * to show that an entry which cannot be decompressed answers 500 and is logged.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/page_table.h"
#include "support/log_capture.h"

using namespace qb::app;

namespace {

// Keys begin with "/", so substr(1) turns a key into a path relative to the staging directory.
std::string staged(const std::string& key) {
  std::ifstream in(std::filesystem::path(QB_STAGED_PAGES) / key.substr(1), std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(PageTable, EveryStagedFileIsEmbeddedByteForByte) {
  int files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(QB_STAGED_PAGES)) {
    if (!e.is_regular_file()) continue;
    // generic_string uses forward slashes on every platform, which matches the form of the table's
    // keys.
    const std::string key = "/" + std::filesystem::relative(e.path(), QB_STAGED_PAGES).generic_string();
    auto body = page_table_body(key);
    ASSERT_TRUE(body.has_value()) << key;
    EXPECT_EQ(*body, staged(key)) << key;
    ++files;
  }
  // With the loop above, equal counts mean the table holds nothing beyond the staged files.
  EXPECT_EQ(files, page_table_size());
}

TEST(PageTable, ServesLauncherForRootUnknownAndEscapes) {
  const std::string launcher = staged("/index.html");
  // The root, an unknown file and paths that climb with ".." all receive the launcher's bytes as
  // HTML.
  for (const char* path : {"/", "/nothing-here.js", "/../index.html", "/shared/vendor/../../../etc/passwd"}) {
    ServedPage p = serve_page(path);
    EXPECT_EQ(p.key, "/index.html") << path;
    EXPECT_EQ(p.body, launcher) << path;
    EXPECT_EQ(p.content_type, "text/html; charset=utf-8");
  }
}

TEST(PageTable, VendoredClientIsAModule) {
  auto body = page_table_body("/shared/vendor/supabase.js");
  ASSERT_TRUE(body.has_value());
  EXPECT_NE(body->find("export default supabase;"), std::string::npos);
}

TEST(PageTable, UnknownKeyHasNoBody) {
  EXPECT_FALSE(page_table_has("/index"));
  // Each key starts with "/", so a lookup without the slash finds nothing.
  EXPECT_FALSE(page_table_body("index.html").has_value());  // keys keep their leading "/"
}

}  // namespace

namespace {

TEST(PageTable, BrotliDecodesOnlyToTheRecordedSize) {
  // "hello" as one uncompressed meta-block, made by the Brotli encoder.
  const unsigned char hello[] = {0x0b, 0x02, 0x80, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x03};
  // The decoded length must equal the size passed in: one byte fewer or more is refused, as are
  // bytes that are no Brotli stream and a stream cut short.
  EXPECT_EQ(brotli_decompress(hello, 5), "hello");
  EXPECT_EQ(brotli_decompress(hello, 4), std::nullopt);
  EXPECT_EQ(brotli_decompress(hello, 6), std::nullopt);
  const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(brotli_decompress(garbage, 5), std::nullopt);
  EXPECT_EQ(brotli_decompress(std::span<const unsigned char>(hello, 4), 5), std::nullopt);  // cut short
}

TEST(PageTable, AnEntryThatDoesNotDecompressAnswers500AndIsLogged) {
  qb::test::LogCapture log;
  // The two lambdas decide which keys exist and what each one decompresses to, so a key that
  // exists but yields no body can be set up.
  const auto has_key = [](std::string_view key) { return key == "/index.html" || key == "/app.js"; };
  const auto body_of = [](std::string_view key) -> std::optional<std::string> {
    if (key == "/index.html") return "<p>launcher</p>";
    return std::nullopt;  // /app.js is damaged
  };
  ServedPage ok = serve_page_from("/", has_key, body_of);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "<p>launcher</p>");
  ServedPage broken = serve_page_from("/app.js", has_key, body_of);
  // A key that exists but yields no body answers 500 with a plain-text message naming the key,
  // instead of falling back to the launcher.
  EXPECT_EQ(broken.status, 500);
  EXPECT_EQ(broken.key, "/app.js");
  EXPECT_EQ(broken.body, "The page /app.js could not be read.\n");
  EXPECT_EQ(broken.content_type, "text/plain; charset=utf-8");
  EXPECT_TRUE(log.has("error asset: /app.js could not be decompressed, answering 500"));
}

}  // namespace
