#pragma once
// The update service as this build configures it. Inline, so that it reads
// the settings header of the executable that includes it (a test build of
// the host compiles it against its own update server and key).
#include <filesystem>

#include "build_settings.h"
#include "update/manifest.h"
#include "update/service.h"

namespace qb::update {

// `executable` is the installed build an update replaces.
inline UpdateConfig built_in_config(const std::filesystem::path& executable) {
  return UpdateConfig{manifest_endpoint(settings::kUpdateServer), std::string(settings::kUpdatePubkey),
                      std::string(settings::kVersion), std::string(current_platform()), executable};
}

}  // namespace qb::update
