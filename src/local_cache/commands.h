#pragma once
#include "bridge/command_table.h"
#include "local_cache/device_files.h"

namespace qb::local_cache {

// read/write_launcher_cache, read/append/clear_location_buffer.
void add_commands(bridge::CommandTable& table, const DeviceFiles& files);

}  // namespace qb::local_cache
