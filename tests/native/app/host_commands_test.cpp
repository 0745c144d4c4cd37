/*
 * Builds the real host command table over a temporary directory and a sink that drops every event.
 * Commands are called the way the page sends them: as JSON messages through a Dispatcher, with a
 * promise holding the single answer. Exit and restart only increment counters, so the tests can
 * see that these commands reach the process service without ending the test process.
 */
#include <gtest/gtest.h>

#include <future>

#include "app/host_commands.h"
#include "support/temp_dir.h"

using namespace qb;
using namespace qb::bridge;

namespace {

struct NullSink : EventSink {
  void emit(std::string_view, const Json&) override {}
  void send(ChannelId, const Json&) override {}
};

// Members initialise in declaration order, so tmp and sink exist before files and services capture
// them, and table is built from services before any call.
struct Host {
  test::TempDir tmp;
  NullSink sink;
  // The app directory lies under a fresh temporary directory, so each Host starts with no cache or
  // buffer files.
  local_cache::DeviceFiles files{[this]() -> Result<std::filesystem::path> { return tmp.path() / "app"; }};
  int exits = 0, restarts = 0;
  app::HostServices services{sink, files, {[this] { ++exits; }, [this] { ++restarts; }}, {}};
  CommandTable table = app::make_command_table(services);
  WorkerPool pool{1};

  // A new Dispatcher per call is enough here; waiting on the future makes inline and worker
  // commands alike return their answer.
  Result<Json> call(const std::string& cmd, const Json& args = nullptr) {
    Dispatcher d(table, pool);
    std::promise<Result<Json>> p;
    auto f = p.get_future();
    d.dispatch(Json{{"cmd", cmd}, {"args", args}}.dump(), [&](Result<Json> r) { p.set_value(std::move(r)); });
    return f.get();
  }
};

// Each page command must exist and run on its expected thread: serial, file and process commands
// inline; graph building, routing, check and download on the worker pool.
TEST(HostCommands, TableHasEveryPageCommandWithItsThread) {
  Host h;
  const std::pair<const char*, Runs> expected[] = {
      {"list_serial_ports", Runs::Inline},     {"is_serial_gps_active", Runs::Inline},
      {"connect_serial_gps", Runs::Inline},    {"disconnect_serial_gps", Runs::Inline},
      {"read_launcher_cache", Runs::Inline},   {"write_launcher_cache", Runs::Inline},
      {"read_location_buffer", Runs::Inline},  {"append_location_buffer", Runs::Inline},
      {"clear_location_buffer", Runs::Inline}, {"has_routing_graph", Runs::Inline},
      {"build_routing_graph", Runs::Worker},   {"compute_local_route", Runs::Worker},
      {"exit", Runs::Inline},                  {"restart", Runs::Inline},
      {"check", Runs::Worker},                 {"download_and_install", Runs::Worker}};
  for (const auto& [name, runs] : expected) {
    const Command* c = h.table.find(name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->runs, runs) << name;
  }
}

TEST(HostCommands, FileCommandsThroughTheBridge) {
  Host h;
  // Before any write, the launcher cache reads as null and the location buffer as an empty text.
  EXPECT_EQ(h.call("read_launcher_cache").value(), Json());
  EXPECT_EQ(h.call("read_location_buffer").value(), Json(""));
  EXPECT_EQ(h.call("write_launcher_cache", {{"json", "{\"routes\":[]}"}}).value(), Json());
  EXPECT_EQ(h.call("read_launcher_cache").value(), Json("{\"routes\":[]}"));
  EXPECT_EQ(h.call("append_location_buffer", {{"jsonLine", "{\"lat\":1}"}}).value(), Json());
  // The appended line comes back followed by a newline.
  EXPECT_EQ(h.call("read_location_buffer").value(), Json("{\"lat\":1}\n"));
  EXPECT_EQ(h.call("clear_location_buffer").value(), Json());
  // A second clear also succeeds, so clearing an empty buffer is not an error.
  EXPECT_EQ(h.call("clear_location_buffer").value(), Json());
  // A number for a text argument is refused by the decoder before the command runs.
  EXPECT_EQ(h.call("write_launcher_cache", {{"json", 5}}).error(),
            "command write_launcher_cache: argument \"json\" must be a text");
}

TEST(HostCommands, ProcessCommandsReachTheProcessService) {
  Host h;
  EXPECT_TRUE(h.call("exit").ok());
  EXPECT_TRUE(h.call("restart").ok());
  EXPECT_EQ(h.exits, 1);
  EXPECT_EQ(h.restarts, 1);
}

TEST(HostCommands, LogRejectsUnknownLevel) {
  Host h;
  EXPECT_TRUE(h.call("log", {{"level", "info"}, {"message", "hello"}}).ok());
  // A level outside the known set is refused, and the refusal names the level.
  EXPECT_EQ(h.call("log", {{"level", "loud"}, {"message", "x"}}).error(), "log: unknown level loud");
}

}  // namespace
