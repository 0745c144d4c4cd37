#pragma once
// The host's start-up sequence and the application context it builds.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"

namespace qb::app {

// Everything the window needs, built once on the start-up thread.
struct AppContext {
  std::optional<std::filesystem::path> data_dir;  // absent: no data folder here
};

// Runs `build` on a thread with an 8 MiB stack and waits for it. A thread
// that cannot be made aborts the process with "unable to create thread
// with 8MiB stack"; a build that fails prints one line and exits with 101.
AppContext build_context_on_startup_thread(const std::function<Result<AppContext>()>& build);

// What differs between the product and its test builds; the product uses
// the defaults. Fixed at build time: the host reads no options.
struct HostVariant {
  std::string start_page = "index.html";
  std::string extra_script;   // document-start script after the bridge (tests only)
  std::string update_server;  // empty: the build setting (tests: a loopback fake)
  std::string overpass_server;  // empty: the build settings (tests: a loopback fake)
};

// Program entry: returns when the event loop ends.
int run(int argc, char** argv, const HostVariant& variant = {});

}  // namespace qb::app
