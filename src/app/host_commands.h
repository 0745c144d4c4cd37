#pragma once
// Assembles the command table: every native command a page may call.
#include <functional>
#include <string>

#include "bridge/command_table.h"
#include "bridge/events.h"
#include "local_cache/device_files.h"
#include "update/service.h"

namespace qb::app {

// The process service, as the window provides it.
struct ProcessControl {
  std::function<void()> exit;
  std::function<void()> restart;
};

struct HostServices {
  bridge::EventSink& events;
  const local_cache::DeviceFiles& files;
  ProcessControl process;
  update::UpdateConfig update;  // left empty: updates are refused
  std::string overpass_server;   // empty: the build-setting interpreters
};

bridge::CommandTable make_command_table(HostServices& services);

}  // namespace qb::app
