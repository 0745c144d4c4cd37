#pragma once
// The update service: asks the update server's manifest whether a newer
// build exists, then downloads it, verifies its minisign signature against
// the built-in public key and installs it over the running executable.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "update/manifest.h"

namespace qb::update {

// Far above any build of the host; a server that sends more is not
// sending a build.
inline constexpr std::uint64_t kMaxDownloadBytes = 512ull << 20;
inline constexpr std::size_t kMaxManifestBytes = 1u << 20;

struct UpdateConfig {
  std::string endpoint;        // the manifest's address; empty: no update server
  std::string public_key;      // minisign public key; empty: updates are refused
  std::string current_version; // the running build's
  std::string platform;        // the manifest's key for this build
  std::filesystem::path install_target;  // the executable an update replaces
  std::uint64_t max_download_bytes = kMaxDownloadBytes;
};

// The manifest's address under the update server.
std::string manifest_endpoint(std::string_view server);

// One progress message for the page: {"event": …, "data": {…}}.
using ProgressFn = std::function<void(const nlohmann::ordered_json& message)>;

class UpdateService {
 public:
  explicit UpdateService(UpdateConfig config) : config_(std::move(config)) {}

  // The update record, or null when the running build is the newest.
  Result<nlohmann::ordered_json> check();

  // `rid` comes from a record `check` answered. Nothing is installed unless
  // the signature's trusted comment names the offered version and this
  // platform, the whole file arrived within the size limits and its
  // signature verified. Failures are logged.
  Status download_and_install(std::uint32_t rid, const ProgressFn& progress);

 private:
  Status refuse_unconfigured() const;
  Result<nlohmann::ordered_json> check_manifest();
  Status install(const Offer& offer, const ProgressFn& progress);
  UpdateConfig config_;
  std::mutex mu_;
  std::map<std::uint32_t, Offer> offers_;
  std::uint32_t next_rid_ = 1;
};

}  // namespace qb::update
