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

// The manifest itself is not signed, so the signature's trusted comment says
// which build a signed file is: "Quenbrook <version> <platform key>…", the
// version in three groups and every manifest platform key the file serves,
// separated by single blanks (the release tool writes it). A file is only
// installed when its comment names exactly the offered version and this
// build's platform, so an older signed build or another platform's file
// cannot pass for the offer.
Status check_release_comment(std::string_view comment, std::string_view version, std::string_view platform);

}  // namespace qb::update
