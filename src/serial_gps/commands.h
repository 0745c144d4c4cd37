#pragma once
#include "bridge/command_table.h"
#include "bridge/events.h"

namespace qb::serial_gps {

// list_serial_ports, is_serial_gps_active, connect_serial_gps,
// disconnect_serial_gps. The connection lives as long as the table.
void add_commands(bridge::CommandTable& table, bridge::EventSink& events);

}  // namespace qb::serial_gps
