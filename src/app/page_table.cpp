/*
 * Serves the pages compiled into the program. A build-time perfect hash finds a key's entry in
 * kPageBlobs, and the entry's offset and sizes locate its Brotli bytes in kPageBlobBase.
 * serve_page_from ties key resolution, decompression and typing together through injectable
 * functions, and serve_page wires it to this table.
 */
#include "app/page_table.h"

#include <brotli/decode.h>
#include <spdlog/spdlog.h>

#include <cstring>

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
  // The hash gives an index into kPageBlobs, or null for a key that isn't in the table.
  const PageKey* k = PageKeys::find(key.data(), key.size());
  return k == nullptr ? nullptr : &kPageBlobs[k->index];
}
}  // namespace

bool page_table_has(std::string_view key) { return find_blob(key) != nullptr; }

int page_table_size() { return kPageCount; }

std::optional<std::string> brotli_decompress(std::span<const unsigned char> packed, std::size_t raw_size) {
  // Decodes into a buffer of exactly raw_size. Output that won't fit fails, and a shorter result
  // is refused too, so a 10-byte entry must decode to exactly 10 bytes.
  std::string out(raw_size, '\0');
  std::size_t size = out.size();
  auto rc = BrotliDecoderDecompress(packed.size(), packed.data(), &size, reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != raw_size) return std::nullopt;
  return out;
}

std::optional<std::string> page_table_body(std::string_view key) {
  const PageBlob* b = find_blob(key);
  if (b == nullptr) return std::nullopt;
  return brotli_decompress({kPageBlobBase + b->offset, b->packed_size}, b->raw_size);
}

ServedPage serve_page_from(std::string_view request_path, const HasKey& has_key, const PageBody& body_of) {
  ServedPage page;
  page.key = resolve_asset_key(request_path, has_key);
  // The fallback key "/index.html" is never checked by has_key, so a body that is absent also
  // lands in the 500 path below.
  if (auto body = body_of(page.key)) {
    page.body = std::move(*body);
    page.content_type = content_type_for(page.key);
    return page;
  }
  spdlog::error("asset: {} could not be decompressed, answering 500", page.key);
  page.status = 500;
  page.body = "The page " + page.key + " could not be read.\n";
  page.content_type = "text/plain; charset=utf-8";
  return page;
}

ServedPage serve_page(std::string_view request_path) {
  return serve_page_from(request_path, page_table_has, page_table_body);
}

}  // namespace qb::app
