#pragma once
#include <memory>

#include "bridge/command_table.h"
#include "bridge/events.h"
#include "update/service.h"

namespace qb::update {

// check, download_and_install. `events` must outlive the table.
void add_commands(bridge::CommandTable& table, std::shared_ptr<UpdateService> service, bridge::EventSink& events);

}  // namespace qb::update
