#include "update/commands.h"

namespace qb::update {

using bridge::ArgType;
using bridge::Args;
using bridge::Json;
using bridge::Runs;

void add_commands(bridge::CommandTable& t, std::shared_ptr<UpdateService> service, bridge::EventSink& events) {
  // Pages send {"headers": []}; the bridge has no list argument type and no
  // page sends extra headers, so the key is accepted and not read.
  t.add({"check", {}, Runs::Worker, [service](const Args&) -> Result<Json> { return service->check(); }});
  t.add({"download_and_install",
         {{"onEvent", ArgType::Channel}, {"rid", ArgType::U32}},
         Runs::Worker,
         [service, &events](const Args& a) -> Result<Json> {
           const bridge::ChannelId channel = a.channel("onEvent");
           auto s = service->download_and_install(a.u32("rid"),
                                                  [&](const Json& message) { events.send(channel, message); });
           if (!s) return Failure{s.error()};
           return Json();
         }});
}

}  // namespace qb::update
