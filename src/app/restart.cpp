/*
 * Restarts the program by exec'ing the saved executable path in place of the running process.
 */
#include "app/restart.h"

#include <unistd.h>

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>

namespace qb::app {

int restart_process(const std::string& executable, char** argv) {
  if (executable.empty()) {
    spdlog::error("process: cannot restart: the path of the running executable is unknown");
    return 1;
  }
  spdlog::info("process: restarting {}", executable);
  // The log is flushed first because execv replaces the process image, and buffered lines would be
  // lost. On success, nothing after execv runs.
  spdlog::default_logger()->flush();
  ::execv(executable.c_str(), argv);
  spdlog::error("process: restarting {} failed: {}", executable, std::strerror(errno));
  return 1;
}

}  // namespace qb::app
