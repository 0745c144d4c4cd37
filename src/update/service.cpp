#include "update/service.h"

#include <spdlog/spdlog.h>

#include "update/http.h"
#include "update/install_kind.h"
#include "update/minisign.h"
#include "update/staged_file.h"

namespace qb::update {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {
constexpr std::size_t kMaxManifestBytes = 1u << 20;
}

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

Result<ordered_json> UpdateService::check() {
  if (auto s = refuse_unconfigured(); !s) return Failure{s.error()};
  if (auto s = self_update_allowed(read_install_facts(config_.install_target)); !s) return Failure{s.error()};
  auto current = parse_version(config_.current_version);
  if (!current) return Failure{current.error()};
  auto body = http::fetch(config_.endpoint, kMaxManifestBytes);
  if (!body) return Failure{body.error()};
  json manifest = json::parse(body.value(), nullptr, /*allow_exceptions=*/false);
  if (manifest.is_discarded()) return Failure{"update: the manifest is not valid JSON"};
  auto offer = pick_update(manifest, config_.platform, current.value());
  if (!offer) return Failure{offer.error()};
  if (!offer.value()) {
    spdlog::info("update: {} is the newest version", config_.current_version);
    return ordered_json();
  }
  const Offer& o = *offer.value();
  std::uint32_t rid = 0;
  {
    std::lock_guard lock(mu_);
    rid = next_rid_++;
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
  if (auto s = refuse_unconfigured(); !s) return s;
  if (auto s = self_update_allowed(read_install_facts(config_.install_target)); !s) return s;
  Offer offer;
  {
    std::lock_guard lock(mu_);
    auto it = offers_.find(rid);
    if (it == offers_.end()) return Failure{"update: no update with id " + std::to_string(rid)};
    offer = it->second;
  }
  auto key = minisign::parse_public_key(config_.public_key);
  if (!key) return Failure{key.error()};
  auto sig = minisign::parse_signature(offer.signature);
  if (!sig) return Failure{sig.error()};
  minisign::Verifier verifier(key.value(), sig.value());
  if (auto s = verifier.check_key(); !s) return s;

  auto staged = StagedFile::create(config_.install_target);
  if (!staged) return Failure{staged.error()};
  spdlog::info("update: downloading {} from {}", offer.version, offer.url);
  http::DownloadHandlers handlers{
      [&](std::optional<std::uint64_t> length) {
        ordered_json data = ordered_json::object();
        if (length) data["contentLength"] = *length;
        progress({{"event", "Started"}, {"data", data}});
      },
      [&](std::span<const std::uint8_t> chunk) -> Status {
        verifier.update(chunk);
        if (auto s = staged.value().write(chunk); !s) return s;
        progress({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
        return ok_status();
      }};
  if (auto s = http::download(offer.url, handlers); !s) return s;
  progress({{"event", "Finished"}, {"data", ordered_json::object()}});

  if (auto s = verifier.finish(); !s) {
    spdlog::warn("update: refused {}: {}", offer.version, s.error());
    return s;
  }
  if (auto s = staged.value().commit(); !s) return s;
  spdlog::info("update: installed {} at {}", offer.version, config_.install_target.string());
  return ok_status();
}

}  // namespace qb::update
