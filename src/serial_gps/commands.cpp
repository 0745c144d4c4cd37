/*
 * Registers four inline bridge commands. Three of them share one SerialGps created with the event
 * sink, and each holds a shared_ptr to it, so the connection lasts as long as any of those
 * commands does. Listing ports needs no connection.
 */
#include "serial_gps/commands.h"

#include <spdlog/spdlog.h>

#include <memory>

#include "serial_gps/port_list.h"
#include "serial_gps/serial_gps.h"

namespace qb::serial_gps {

using bridge::ArgType;
using bridge::Args;
using bridge::Json;
using bridge::Runs;

void add_commands(bridge::CommandTable& t, bridge::EventSink& events) {
  auto gps = std::make_shared<SerialGps>(events);
  t.add({"list_serial_ports", {}, Runs::Inline, [](const Args&) -> Result<Json> {
           const auto ports = list_serial_ports();
           // Every listing is logged, whether or not any ports were found.
           spdlog::info("{}", port_list_log_line(ports));
           Json out = Json::array();
           for (const auto& p : ports) out.push_back(to_json(p));
           return out;
         }});
  t.add({"is_serial_gps_active", {}, Runs::Inline,
         [gps](const Args&) -> Result<Json> { return Json(gps->is_active()); }});
  t.add({"connect_serial_gps", {{"portName", ArgType::Text}, {"baudRate", ArgType::U32}}, Runs::Inline,
         [gps](const Args& a) -> Result<Json> {
           // A failed connect passes its message back as a Failure, and success answers null.
           auto s = gps->connect(a.text("portName"), a.u32("baudRate"));
           if (!s) return Failure{s.error()};
           return Json();
         }});
  t.add({"disconnect_serial_gps", {}, Runs::Inline, [gps](const Args&) -> Result<Json> {
           gps->disconnect();
           return Json();
         }});
}

}  // namespace qb::serial_gps
