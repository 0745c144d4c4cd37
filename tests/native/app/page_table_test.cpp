#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/page_table.h"

using namespace qb::app;

namespace {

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
    const std::string key = "/" + std::filesystem::relative(e.path(), QB_STAGED_PAGES).generic_string();
    auto body = page_table_body(key);
    ASSERT_TRUE(body.has_value()) << key;
    EXPECT_EQ(*body, staged(key)) << key;
    ++files;
  }
  EXPECT_EQ(files, page_table_size());
}

TEST(PageTable, ServesLauncherForRootUnknownAndEscapes) {
  const std::string launcher = staged("/index.html");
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
  EXPECT_FALSE(page_table_body("index.html").has_value());  // keys keep their leading "/"
}

}  // namespace
