#pragma once
#include <memory>

#include "bridge/command_table.h"
#include "bridge/events.h"
#include "update/service.h"

namespace qb::update {

// check, download_and_install. `events` must outlive the table.
void add_commands(bridge::CommandTable& table, std::shared_ptr<UpdateService> service, bridge::EventSink& events);

// The service as this build configures it: the built-in update server and
// public key, replacing `executable`.
UpdateConfig built_in_config(const std::filesystem::path& executable);

}  // namespace qb::update
