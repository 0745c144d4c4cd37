/*
 * Builds the one command table the page bridge dispatches from. Each subsystem adds its own
 * commands, and then the process controls and a log command are added here. HostServices supplies
 * the event sink, device files, update settings and Overpass server that the subsystems take.
 */
#include "app/host_commands.h"

#include <spdlog/spdlog.h>

#include "local_cache/commands.h"
#include "serial_gps/commands.h"
#include "update/commands.h"
#include "routing/commands/routing_commands.h"

namespace qb::app {

using bridge::ArgType;
using bridge::Args;
using bridge::Command;
using bridge::Json;
using bridge::Runs;

namespace {

void add_process_commands(bridge::CommandTable& t, const ProcessControl& process) {
  // The lambdas capture a copy of ProcessControl, so they don't rely on the caller's object
  // staying alive.
  t.add({"exit", {}, Runs::Inline, [process](const Args&) -> Result<Json> {
           spdlog::info("process: exit requested by the page");
           process.exit();
           return Json();
         }});
  t.add({"restart", {}, Runs::Inline, [process](const Args&) -> Result<Json> {
           spdlog::info("process: restart requested by the page");
           process.restart();
           return Json();
         }});
}

// Pages write to the same log as native code.
void add_log_command(bridge::CommandTable& t) {
  t.add({"log", {{"level", ArgType::Text}, {"message", ArgType::Text}}, Runs::Inline, [](const Args& a) -> Result<Json> {
           // spdlog maps an unknown name to off, so both unknown names and "off" itself are
           // refused with a Failure.
           auto level = spdlog::level::from_str(a.text("level"));
           if (level == spdlog::level::off) return Failure{"log: unknown level " + a.text("level")};
           spdlog::log(level, "page: {}", a.text("message"));
           return Json();
         }});
}

}  // namespace

bridge::CommandTable make_command_table(HostServices& services) {
  bridge::CommandTable t;
  serial_gps::add_commands(t, services.events);
  local_cache::add_commands(t, services.files);
  routing::add_commands(t, routing::make_host_routing_engine(services.overpass_server));
  update::add_commands(t, std::make_shared<update::UpdateService>(services.update), services.events);
  add_process_commands(t, services.process);
  add_log_command(t);
  return t;
}

}  // namespace qb::app
