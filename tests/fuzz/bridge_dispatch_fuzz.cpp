// Arbitrary page messages against the real dispatcher and argument decoder:
// every message must be answered exactly once, with a value or a text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/command_table.h"

using namespace qb;
using namespace qb::bridge;

namespace {
const CommandTable& table() {
  static const CommandTable* t = [] {
    auto* tab = new CommandTable();
    tab->add({"connect_serial_gps", {{"portName", ArgType::Text}, {"baudRate", ArgType::U32}}, Runs::Inline,
              [](const Args& a) -> Result<Json> { return Json(a.text("portName").size() + a.u32("baudRate")); }});
    tab->add({"compute_local_route",
              {{"routeNumber", ArgType::I32}, {"fromLat", ArgType::F64}, {"fromBearingDeg", ArgType::F64, true}},
              Runs::Inline, [](const Args& a) -> Result<Json> {
                return Json(a.i32("routeNumber") + a.f64("fromLat") + a.optional_f64("fromBearingDeg").value_or(0));
              }});
    tab->add({"download_and_install", {{"onEvent", ArgType::Channel}, {"rid", ArgType::U32}}, Runs::Inline,
              [](const Args& a) -> Result<Json> { return Json(a.channel("onEvent").value); }});
    return tab;
  }();
  return *t;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static WorkerPool pool(1);
  Dispatcher d(table(), pool);
  int answers = 0;
  d.dispatch(std::string_view(reinterpret_cast<const char*>(data), size), [&](Result<Json> r) {
    ++answers;
    if (!r.ok() && r.error().empty()) std::abort();  // a refusal always says why
  });
  if (answers != 1) std::abort();
  return 0;
}
