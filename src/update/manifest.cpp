#include "update/manifest.h"

namespace qb::update {

using nlohmann::json;

std::string_view current_platform() {
#if defined(__linux__) && defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
  return "linux-aarch64";
#else
#error "no update platform key for this target"
#endif
}

namespace {

std::string text_or_empty(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Result<std::optional<Offer>> pick_update(const json& manifest, std::string_view platform, const Version& current) {
  if (!manifest.is_object()) return Failure{"update: the manifest is not a JSON object"};
  auto v = manifest.find("version");
  if (v == manifest.end() || !v->is_string()) return Failure{"update: the manifest has no version"};
  auto version = parse_version(v->get_ref<const std::string&>());
  if (!version) return Failure{version.error()};
  if (!(version.value() > current)) return std::optional<Offer>();

  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object())
    return Failure{"update: the manifest has no platforms"};
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end())
    return Failure{"update: the manifest offers no build for " + std::string(platform)};
  if (!entry->is_object()) return Failure{"update: the manifest's " + std::string(platform) + " entry is not an object"};
  Offer offer{version.value().text(), text_or_empty(manifest, "notes"), text_or_empty(manifest, "pub_date"),
              text_or_empty(*entry, "url"), text_or_empty(*entry, "signature")};
  if (offer.url.empty()) return Failure{"update: the manifest's " + std::string(platform) + " entry has no url"};
  if (offer.signature.empty())
    return Failure{"update: the manifest's " + std::string(platform) + " entry has no signature"};
  return std::optional<Offer>(std::move(offer));
}

}  // namespace qb::update
