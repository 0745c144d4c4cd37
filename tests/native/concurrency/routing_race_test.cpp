// compute_local_route against build_routing_graph on the worker pool,
// through the routing commands as the pages call them: the one shared graph
// cache must never answer a route from another route's graph. Built and run
// under ThreadSanitizer as well; suites end in "Race".
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/command_table.h"
#include "routing/commands/routing_commands.h"
#include "routing/road_builders.h"
#include "support/temp_dir.h"

using namespace qb;
using namespace qb::routing;
using namespace qb::routing::test;
using bridge::Json;
using namespace std::chrono_literals;

namespace {

// Route n's roads: one north–south street named after it. The box's south
// edge carries the route number.
OsmData street_of(std::int32_t route) {
  OsmData d;
  d.nodes = {{1, 0, 0}, {2, deg(100), 0}, {3, deg(200), 0}};
  d.ways = {road({1, 2, 3}, "Street " + std::to_string(route))};
  return d;
}

Json build_message(std::int32_t route) {
  return {{"cmd", "build_routing_graph"},
          {"args", {{"routeNumber", route}, {"south", route}, {"north", route + 1}, {"west", 0}, {"east", 1}}}};
}

Json route_message(std::int32_t route) {
  return {{"cmd", "compute_local_route"},
          {"args", {{"routeNumber", route}, {"fromLat", 0}, {"fromLon", 0}, {"toLat", deg(200)}, {"toLon", 0}}}};
}

struct Answer {
  Json message;
  Result<Json> result;
};

// Dispatches every message from `threads` threads at once and waits for all answers.
std::vector<Answer> dispatch_all(const bridge::Dispatcher& d, const std::vector<Json>& messages, int threads) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Answer> answers;
  std::vector<std::thread> senders;
  for (int t = 0; t < threads; ++t)
    senders.emplace_back([&, t] {
      for (std::size_t i = static_cast<std::size_t>(t); i < messages.size(); i += static_cast<std::size_t>(threads)) {
        d.dispatch(messages[i].dump(), [&, i](Result<Json> r) {
          std::lock_guard lock(mu);
          answers.push_back({messages[i], std::move(r)});
          cv.notify_all();
        });
      }
    });
  for (auto& s : senders) s.join();
  std::unique_lock lock(mu);
  cv.wait_for(lock, 120s, [&] { return answers.size() == messages.size(); });
  return answers;
}

}  // namespace

TEST(RoutingCommandsRace, RoutesComputedWhileGraphsAreRebuiltAnswerFromTheirOwnRoute) {
  qb::test::TempDir tmp;
  auto engine = std::make_shared<RoutingEngine>();
  engine->app_data = [&tmp]() -> Result<std::filesystem::path> { return tmp.path() / "app"; };
  engine->fetch = [](const BoundingBox& box) -> Result<OsmData> {
    return street_of(static_cast<std::int32_t>(box.south));
  };
  bridge::CommandTable table;
  add_commands(table, engine);
  bridge::WorkerPool pool(4);
  bridge::Dispatcher dispatcher(table, pool);

  // Both graphs exist before the race, so every route request can succeed.
  for (const Answer& a : dispatch_all(dispatcher, {build_message(1), build_message(2)}, 1))
    ASSERT_TRUE(a.result.ok()) << a.result.error();

  std::vector<Json> messages;
  for (int i = 0; i < 30; ++i) {
    const std::int32_t route = 1 + i % 2;
    messages.push_back(build_message(route));
    messages.push_back(route_message(route));
    messages.push_back(route_message(3 - route));
  }
  const auto answers = dispatch_all(dispatcher, messages, 3);
  ASSERT_EQ(answers.size(), messages.size());
  for (const Answer& a : answers) {
    ASSERT_TRUE(a.result.ok()) << a.message << ": " << a.result.error();
    const std::int32_t route = a.message["args"]["routeNumber"];
    if (a.message["cmd"] == "build_routing_graph") {
      EXPECT_EQ(a.result.value()["nodes"], 3);
    } else {
      EXPECT_EQ(a.result.value()["route"]["legs"][0]["steps"][0]["name"], "Street " + std::to_string(route))
          << "answered from another route's graph";
    }
  }
  EXPECT_TRUE(has_routing_graph(*engine, 1));
  EXPECT_TRUE(has_routing_graph(*engine, 2));
}
