#pragma once
// The embedded pages: Brotli-compressed files found through a perfect hash
// fixed at build time.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/asset_lookup.h"

namespace qb::app {

struct ServedPage {
  std::string key;
  int status = 200;  // 500: the entry would not decompress
  std::string body;
  std::string_view content_type;
};

bool page_table_has(std::string_view key);
std::optional<std::string> page_table_body(std::string_view key);  // decompressed
int page_table_size();

// Exactly `raw_size` bytes, or nothing when `packed` does not decode to that.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> packed, std::size_t raw_size);

// The whole request rule: resolve the key, decompress, type it. An entry
// that does not decompress answers 500 and is logged, never an empty page.
using PageBody = std::function<std::optional<std::string>(std::string_view key)>;
ServedPage serve_page_from(std::string_view request_path, const HasKey& has_key, const PageBody& body_of);
ServedPage serve_page(std::string_view request_path);  // from the embedded table

}  // namespace qb::app
