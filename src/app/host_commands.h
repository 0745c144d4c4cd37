#pragma once
// Assembles the command table: every native command a page may call.
#include <filesystem>
#include <functional>

#include "bridge/command_table.h"
#include "bridge/events.h"
#include "local_cache/device_files.h"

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
  std::filesystem::path executable;  // what an update replaces; empty: updates cannot install
};

bridge::CommandTable make_command_table(HostServices& services);

}  // namespace qb::app
