#include "app/page_table.h"

#include <brotli/decode.h>

#include <cstring>

#include "app/asset_lookup.h"
#include "app/page_table_data.h"

// gperf's generated code is not written for our warning set.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include "pages_lookup.hpp"
#pragma GCC diagnostic pop

namespace qb::app {

namespace {
const PageBlob* find_blob(std::string_view key) {
  const PageKey* k = PageKeys::find(key.data(), key.size());
  return k == nullptr ? nullptr : &kPageBlobs[k->index];
}
}  // namespace

bool page_table_has(std::string_view key) { return find_blob(key) != nullptr; }

int page_table_size() { return kPageCount; }

std::optional<std::string> page_table_body(std::string_view key) {
  const PageBlob* b = find_blob(key);
  if (b == nullptr) return std::nullopt;
  std::string out(b->raw_size, '\0');
  std::size_t size = out.size();
  auto rc = BrotliDecoderDecompress(b->packed_size, kPageBlobBase + b->offset, &size,
                                    reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != b->raw_size) return std::nullopt;
  return out;
}

ServedPage serve_page(std::string_view request_path) {
  ServedPage page;
  page.key = resolve_asset_key(request_path, page_table_has);
  page.body = page_table_body(page.key).value_or(std::string());
  page.content_type = content_type_for(page.key);
  return page;
}

}  // namespace qb::app
