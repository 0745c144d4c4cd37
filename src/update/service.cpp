/*
 * Runs the two steps the page drives. check fetches and reads the manifest and stores any newer
 * offer under a numeric id; download_and_install later looks that id up and installs the offer.
 * Both check the configuration and the install permission first. Offers live in a map guarded by
 * mu_, so a check and an install may run on different threads. install checks everything that
 * needs no file bytes before it creates the staged file. It then streams the download into both
 * the verifier and the staged file, and commits only after the signature verifies.
 */
#include "update/service.h"

#include <spdlog/spdlog.h>

#include "update/http.h"
#include "update/install_kind.h"
#include "update/minisign.h"
#include "update/staged_file.h"

namespace qb::update {

using nlohmann::json;
using nlohmann::ordered_json;

// Trailing slashes are dropped, so a server address with or without a final "/" gives the same
// endpoint. An address made only of slashes gives an empty endpoint.
std::string manifest_endpoint(std::string_view server) {
  while (!server.empty() && server.back() == '/') server.remove_suffix(1);
  if (server.empty()) return {};
  return std::string(server) + "/download/updater.json";
}

Status UpdateService::refuse_unconfigured() const {
  if (config_.public_key.empty())
    return Failure{"update: this build has no update public key, so updates are refused"};
  if (config_.endpoint.empty()) return Failure{"update: this build has no update server"};
  return ok_status();
}

// A failure is logged here once, then passed on unchanged.
Result<ordered_json> UpdateService::check() {
  auto r = check_manifest();
  if (!r) spdlog::error("{}", r.error());
  return r;
}

Result<ordered_json> UpdateService::check_manifest() {
  if (auto s = refuse_unconfigured(); !s) return Failure{s.error()};
  // Checked before any network request, so a packaged or unwritable install never contacts the
  // server.
  if (auto s = self_update_allowed(read_install_facts(config_.install_target)); !s) return Failure{s.error()};
  auto current = parse_version(config_.current_version);
  if (!current) return Failure{current.error()};
  auto body = http::fetch(config_.endpoint, kMaxManifestBytes);
  if (!body) return Failure{body.error()};
  // A parse error gives a discarded value instead of an exception.
  json manifest = json::parse(body.value(), nullptr, /*allow_exceptions=*/false);
  if (manifest.is_discarded()) return Failure{"update: the manifest is not valid JSON"};
  auto offer = pick_update(manifest, config_.platform, current.value());
  if (!offer) return Failure{offer.error()};
  if (!offer.value()) {
    spdlog::info("update: {} is the newest version", config_.current_version);
    return ordered_json();
  }
  const Offer& o = *offer.value();
  // The url is also checked when the offer is made, so the page never sees an offer whose address
  // download would refuse.
  if (auto a = http::check_update_address(o.url); !a) return Failure{a.error()};
  std::uint32_t rid = 0;
  {
    std::lock_guard lock(mu_);
    rid = next_rid_++;
    // The page gets only the id. install later reads the url and signature back from this stored
    // copy.
    offers_[rid] = o;
  }
  spdlog::info("update: version {} is available", o.version);
  return ordered_json{{"rid", rid},
                      {"currentVersion", config_.current_version},
                      {"version", o.version},
                      {"date", o.date},
                      {"body", o.notes},
                      {"rawJson", ordered_json::parse(body.value())}};  // as received, keys in server order
}

Status UpdateService::download_and_install(std::uint32_t rid, const ProgressFn& progress) {
  const auto offered = [&]() -> std::optional<Offer> {
    std::lock_guard lock(mu_);
    auto it = offers_.find(rid);
    if (it == offers_.end()) return std::nullopt;
    // A copy is returned, so the offer stays usable after the lock is released.
    return it->second;
  };
  Status s = refuse_unconfigured();
  // Each step runs only if the step before it succeeded, and whichever failure comes first is
  // logged once at the end.
  if (s) s = self_update_allowed(read_install_facts(config_.install_target));
  if (s) {
    const std::optional<Offer> offer = offered();
    s = offer ? install(*offer, progress) : Status(Failure{"update: no update with id " + std::to_string(rid)});
  }
  if (!s) spdlog::error("{}", s.error());
  return s;
}

Status UpdateService::install(const Offer& offer, const ProgressFn& progress) {
  // pick_update only offers newer versions; checked again here because
  // installing an older build is the one thing this must never do.
  auto current = parse_version(config_.current_version);
  auto offered = parse_version(offer.version);
  if (!current || !offered || !(offered.value() > current.value()))
    return Failure{"update: refused " + offer.version + ": it is not newer than " + config_.current_version};
  auto key = minisign::parse_public_key(config_.public_key);
  if (!key) return Failure{key.error()};
  auto sig = minisign::parse_signature(offer.signature);
  if (!sig) return Failure{sig.error()};
  minisign::Verifier verifier(key.value(), sig.value());
  // The trusted comment's signature and its content are both checked before any download starts,
  // so an offer signed for another version or platform costs no transfer.
  if (auto k = verifier.check_trusted_comment(); !k) return k;
  if (auto c = check_release_comment(sig.value().trusted_comment, offer.version, config_.platform); !c) return c;
  if (auto a = http::check_update_address(offer.url); !a) return a;

  auto staged = StagedFile::create(config_.install_target);
  if (!staged) return Failure{staged.error()};
  spdlog::info("update: downloading {} from {}", offer.version, offer.url);
  // With the default limit of 512 MiB, a server that announces 600 MiB is refused in the started
  // handler before any chunk arrives. One that announces no length is stopped as soon as the
  // running total passes the limit.
  const std::uint64_t limit = config_.max_download_bytes;
  std::optional<std::uint64_t> announced;
  std::uint64_t received = 0;
  http::DownloadHandlers handlers{
      [&](std::optional<std::uint64_t> length) -> Status {
        if (length && *length > limit)
          return Failure{"update: the download of " + offer.version + " announces " + std::to_string(*length) +
                         " bytes, more than the limit of " + std::to_string(limit) + " bytes"};
        announced = length;
        ordered_json data = ordered_json::object();
        if (length) data["contentLength"] = *length;
        progress({{"event", "Started"}, {"data", data}});
        return ok_status();
      },
      [&](std::span<const std::uint8_t> chunk) -> Status {
        received += chunk.size();
        if (received > limit)
          return Failure{"update: the download of " + offer.version + " is larger than the limit of " +
                         std::to_string(limit) + " bytes"};
        // Both bounds are checked before the chunk is hashed or written, so bytes past either
        // bound never reach the staged file.
        if (announced && received > *announced)
          return Failure{"update: the download of " + offer.version + " is longer than the " +
                         std::to_string(*announced) + " bytes announced"};
        verifier.update(chunk);
        if (auto w = staged.value().write(chunk); !w) return w;
        progress({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
        return ok_status();
      }};
  if (auto d = http::download(offer.url, handlers); !d) return d;
  progress({{"event", "Finished"}, {"data", ordered_json::object()}});

  if (auto v = verifier.finish(); !v) return v;
  // Reached only when the signature verified. On any earlier return, the staged file's destructor
  // removes the temporary file and the old build stays in place.
  if (auto c = staged.value().commit(); !c) return c;
  spdlog::info("update: installed {} at {}", offer.version, config_.install_target.string());
  return ok_status();
}

}  // namespace qb::update
