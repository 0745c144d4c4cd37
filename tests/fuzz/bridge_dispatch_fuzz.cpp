// Arbitrary page messages against the real dispatcher and argument decoder:
// every message must be answered exactly once, with a value or a text, on
// the inline path and the worker path alike, whatever a command throws.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "bridge/command_table.h"

using namespace qb;
using namespace qb::bridge;

namespace {

// Some argument values make a command throw, a std::exception or not.
Result<Json> throw_for(std::uint32_t n) {
  if (n % 7 == 1) throw std::runtime_error("seven");
  if (n % 7 == 2) throw 7;
  return Json(n);
}

const CommandTable& table() {
  static const CommandTable* t = [] {
    auto* tab = new CommandTable();
    tab->add({"connect_serial_gps", {{"portName", ArgType::Text}, {"baudRate", ArgType::U32}}, Runs::Inline,
              [](const Args& a) -> Result<Json> {
                return throw_for(static_cast<std::uint32_t>(a.text("portName").size()) + a.u32("baudRate"));
              }});
    tab->add({"compute_local_route",
              {{"routeNumber", ArgType::I32}, {"fromLat", ArgType::F64}, {"fromBearingDeg", ArgType::F64, true}},
              Runs::Worker, [](const Args& a) -> Result<Json> {
                throw_for(static_cast<std::uint32_t>(a.i32("routeNumber")));
                return Json(a.i32("routeNumber") + a.f64("fromLat") + a.optional_f64("fromBearingDeg").value_or(0));
              }});
    tab->add({"download_and_install", {{"onEvent", ArgType::Channel}, {"rid", ArgType::U32}}, Runs::Worker,
              [](const Args& a) -> Result<Json> { return throw_for(a.channel("onEvent").value + a.u32("rid")); }});
    return tab;
  }();
  return *t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One thread: a task posted after the command's runs after it has returned.
  static WorkerPool pool(1);
  Dispatcher d(table(), pool);
  auto answers = std::make_shared<std::atomic<int>>(0);
  auto first = std::make_shared<std::promise<void>>();
  std::future<void> answered = first->get_future();
  d.dispatch(std::string_view(reinterpret_cast<const char*>(data), size), [answers, first](Result<Json> r) {
    if (!r.ok() && r.error().empty()) std::abort();  // a refusal always says why
    if (++*answers == 1) first->set_value();
  });
  answered.wait();  // a message left unanswered hangs here, which libFuzzer reports
  std::promise<void> drained;
  pool.post([&drained] { drained.set_value(); });
  drained.get_future().wait();
  if (answers->load() != 1) std::abort();
  return 0;
}
