#pragma once
// The embedded pages: Brotli-compressed files found through a perfect hash
// fixed at build time.
#include <optional>
#include <string>
#include <string_view>

namespace qb::app {

struct ServedPage {
  std::string key;
  std::string body;
  std::string_view content_type;
};

bool page_table_has(std::string_view key);
std::optional<std::string> page_table_body(std::string_view key);  // decompressed
int page_table_size();

// The whole request rule: resolve the key, decompress, type it.
ServedPage serve_page(std::string_view request_path);

}  // namespace qb::app
