#pragma once
// Reading the update manifest ("updater.json") and deciding whether it
// offers this host a newer build.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "update/version.h"

namespace qb::update {

// The manifest's platform key for the build that is running.
std::string_view current_platform();

struct Offer {
  std::string version;  // three groups
  std::string notes;
  std::string date;
  std::string url;
  std::string signature;
};

// Nothing when the manifest's version is not newer than `current`; a newer
// version without a usable entry for `platform` is an error.
Result<std::optional<Offer>> pick_update(const nlohmann::json& manifest, std::string_view platform,
                                         const Version& current);

}  // namespace qb::update
