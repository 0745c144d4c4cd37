/*
 * Decides from a parsed update manifest whether a newer build is offered for this platform, and
 * checks that a signature's trusted comment names exactly that build. pick_update validates the
 * manifest's shape step by step and returns an Offer copied out of it. check_release_comment is
 * later given that offer's version and the platform key. current_platform fixes the key at compile
 * time, so a target without a key does not build.
 */
#include "update/manifest.h"

#include <algorithm>
#include <vector>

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

// A missing field or a non-string one reads as empty; callers decide which empty fields are
// errors.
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
  // An equal or older version ends here, before platforms are looked at. So a manifest without
  // this platform's entry is an error only when it offers something newer.
  if (!(version.value() > current)) return std::optional<Offer>();

  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object())
    return Failure{"update: the manifest has no platforms"};
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end())
    return Failure{"update: the manifest offers no build for " + std::string(platform)};
  if (!entry->is_object()) return Failure{"update: the manifest's " + std::string(platform) + " entry is not an object"};
  // notes and pub_date may be empty; url and signature are required just below.
  Offer offer{version.value().text(), text_or_empty(manifest, "notes"), text_or_empty(manifest, "pub_date"),
              text_or_empty(*entry, "url"), text_or_empty(*entry, "signature")};
  if (offer.url.empty()) return Failure{"update: the manifest's " + std::string(platform) + " entry has no url"};
  if (offer.signature.empty())
    return Failure{"update: the manifest's " + std::string(platform) + " entry has no signature"};
  return std::optional<Offer>(std::move(offer));
}

namespace {

// Splits at each single blank and keeps empty words. "a  b" gives "a", "", "b", and "" gives one
// empty word, which the caller uses to reject doubled, leading or trailing blanks.
std::vector<std::string_view> split_on_blanks(std::string_view s) {
  std::vector<std::string_view> words;
  for (;;) {
    const std::size_t blank = s.find(' ');
    words.push_back(s.substr(0, blank));
    if (blank == std::string_view::npos) return words;
    s.remove_prefix(blank + 1);
  }
}

}  // namespace

Status check_release_comment(std::string_view comment, std::string_view version, std::string_view platform) {
  const std::vector<std::string_view> words = split_on_blanks(comment);
  // Needs at least three words and no empty one. "Quenbrook 4.176.0 linux-x86_64" passes, while
  // "Quenbrook 4.176.0" or a comment with two blanks in a row does not.
  const bool well_formed = words.size() >= 3 && words[0] == "Quenbrook" &&
                           std::find(words.begin(), words.end(), std::string_view()) == words.end();
  if (!well_formed)
    return Failure{"update: the signature's trusted comment \"" + std::string(comment) +
                   "\" does not name a Quenbrook release"};
  // Compared as text, so the signed comment must spell the version in the same three-group form as
  // the offer, for example "4.176.0" rather than "4.176".
  if (words[1] != version)
    return Failure{"update: the signature is for version " + std::string(words[1]) + ", but the manifest offers " +
                   std::string(version)};
  if (std::find(words.begin() + 2, words.end(), platform) == words.end())
    return Failure{"update: the signature is for " + std::string(comment.substr(words[0].size() + words[1].size() + 2)) +
                   ", not for " + std::string(platform)};
  return ok_status();
}

}  // namespace qb::update
