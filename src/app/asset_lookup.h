#pragma once
// Which table key answers a request path. Pure: the table is a predicate,
// so the rule is tested without the generated pages.
#include <functional>
#include <string>
#include <string_view>

namespace qb::app {

using HasKey = std::function<bool(std::string_view key)>;

// Drops query and fragment, one trailing "/", percent-decodes (leniently:
// a bad escape stays as written) and drops one leading "/"; then tries the
// path, path + ".html", path + "/index.html" and finally "/index.html".
// Always answers a key with its leading "/".
std::string resolve_asset_key(std::string_view request_path, const HasKey& has_key);

std::string percent_decode_lenient(std::string_view s);
std::string_view content_type_for(std::string_view key);

}  // namespace qb::app
