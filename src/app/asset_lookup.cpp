/*
 * Maps a request path to a page-table key, and a key to a MIME type, without touching the table
 * itself. resolve_asset_key cleans the path with percent_decode_lenient and asks the has_key
 * predicate about each candidate in turn. content_type_for types the chosen key by its suffix.
 */
#include "app/asset_lookup.h"

#include <spdlog/spdlog.h>

namespace qb::app {

namespace {
// Gives the value of one hex digit in either case, or -1 so the caller can keep a bad escape as
// written.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percent_decode_lenient(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs two hex characters after the '%', so "%4" at the end or "%zz" are copied
    // literally. "a%20b" becomes "a b", and "%2F" becomes a real '/'.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]);
      int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string resolve_asset_key(std::string_view request_path, const HasKey& has_key) {
  std::string_view path = request_path;
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  // Only one trailing slash is dropped, so "/docs/" resolves like "/docs". "/" becomes empty and
  // then index.html.
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode_lenient(path);
  std::string_view rel = decoded;
  if (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  if (rel.empty()) rel = "index.html";

  const std::string key = "/" + std::string(rel);
  // Example: "/docs/?tab=1" tries "/docs", then "/docs.html", then "/docs/index.html", in that
  // order.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html"}) {
    if (has_key(candidate)) return candidate;
    spdlog::debug("asset: {} not in the page table, trying the next candidate", candidate);
  }
  // The final "/index.html" is returned without asking has_key, so any unknown path gets the root
  // page.
  return "/index.html";
}

std::string_view content_type_for(std::string_view key) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},            {".map", "application/json"},
      {".svg", "image/svg+xml"},                {".png", "image/png"},
      {".jpg", "image/jpeg"},                   {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},                  {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},                 {".woff", "font/woff"},
      {".ttf", "font/ttf"},                     {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  };
  // The first matching suffix wins, compared case-sensitively, so "LOGO.PNG" falls through to
  // application/octet-stream.
  for (const Type& t : kTypes) {
    if (key.size() >= t.ext.size() && key.substr(key.size() - t.ext.size()) == t.ext) return t.type;
  }
  return "application/octet-stream";
}

}  // namespace qb::app
