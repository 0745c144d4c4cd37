/*
 * Exercises the routing commands on a RoutingEngine whose app-data folder is a temporary directory
 * and whose download is a fake serving roads from a map keyed by route number. build_routing_graph
 * downloads roads, builds a graph and writes the route's file. has_routing_graph and
 * compute_local_route read that file back, with one route held in memory at a time. Tests cover
 * file contents and names, the in-memory route surviving failed downloads, writes and loads,
 * older-format and damaged files, app-data failures, the route result's shape, and the same
 * commands reached through the bridge's command table and dispatcher.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <future>
#include <map>

#include "road_builders.h"
#include "routing/commands/routing_commands.h"
#include "support/temp_dir.h"

using namespace qb;
using namespace qb::routing;
using namespace qb::routing::test;
using bridge::Json;
namespace fs = std::filesystem;

namespace {

// Three nodes on a north–south street, 100 m apart.
OsmData street(const std::string& name) {
  OsmData d;
  d.nodes = {{1, 0, 0}, {2, deg(100), 0}, {3, deg(200), 0}};
  d.ways = {road({1, 2, 3}, name)};
  return d;
}

struct Engine {
  qb::test::TempDir tmp;
  RoutingEngine engine;
  std::map<std::int32_t, Result<OsmData>> roads;  // what the download returns per route's box
  int downloads = 0;

  Engine() {
    // Every path the engine uses lies below tmp/app.
    engine.app_data = [this]() -> Result<fs::path> { return tmp.path() / "app"; };
    // The box's south edge carries the route number, so each route gets its own roads.
    engine.fetch = [this](const BoundingBox& box) -> Result<OsmData> {
      ++downloads;
      // build passes the route number as the box's south edge, so converting it back to an integer
      // finds that route's roads.
      auto it = roads.find(static_cast<std::int32_t>(box.south));
      // A route missing from roads gets this download failure, which
      // FailedDownloadKeepsFileAndCache checks by its prefix.
      if (it == roads.end()) return Failure{"All Overpass endpoints failed after 3 attempts: HTTP 504 Gateway Timeout from x"};
      return it->second;
    };
  }
  // Graph files live at app/routing-graphs/<route>.bin.
  fs::path file(std::int32_t route) const { return tmp.path() / "app" / "routing-graphs" / (std::to_string(route) + ".bin"); }
  // The box fields are south, west, north and east, in the order the bridge arguments below name
  // them.
  Result<Json> build(std::int32_t route) { return build_routing_graph(engine, route, {double(route), 0, 1, 1}); }
  Result<Json> compute(std::int32_t route, std::optional<double> bearing = std::nullopt) {
    // From the street's south end to its north end, 200 m, with an optional heading at the start.
    return compute_local_route(engine, route, {0, 0, deg(200), 0, bearing});
  }
  // The first step's name shows which route's graph answered, since each street is named after its
  // route.
  std::string first_name(const Result<Json>& r) { return r.value()["route"]["legs"][0]["steps"][0]["name"]; }
  void overwrite(std::int32_t route, const std::string& bytes) {
    // Replaces the file's whole contents with the given bytes, to plant damaged or old-format
    // files.
    std::ofstream(file(route), std::ios::binary | std::ios::trunc) << bytes;
  }
};

TEST(RoutingCommands, BuildWritesTheFileAndAnswersCounts) {
  Engine e;
  e.roads.emplace(7, street("Seven"));
  auto r = e.build(7);
  ASSERT_TRUE(r.ok()) << r.error();
  // The three-node street gives 3 nodes and 4 edges, and file_bytes matches the size on disk.
  EXPECT_EQ(r.value()["nodes"], 3);
  EXPECT_EQ(r.value()["edges"], 4);
  EXPECT_EQ(r.value()["file_bytes"], fs::file_size(e.file(7)));
  EXPECT_TRUE(has_routing_graph(e.engine, 7));
  // Nothing is left beside the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(e.file(7).parent_path()), fs::directory_iterator()), 1);
}

TEST(RoutingCommands, EmptyBoxGivesA48ByteGraph) {
  Engine e;
  e.roads.emplace(5, OsmData{});
  auto r = e.build(5);
  ASSERT_TRUE(r.ok());
  // An empty download still builds and writes a 48-byte graph, but routing on it fails.
  EXPECT_EQ(r.value(), (Json{{"nodes", 0}, {"edges", 0}, {"file_bytes", 48}}));
  EXPECT_EQ(e.compute(5).error(), "Graph has no nodes");
}

TEST(RoutingCommands, NegativeRouteNumbersNameTheirFile) {
  Engine e;
  e.roads.emplace(-3, street("Minus"));
  ASSERT_TRUE(e.build(-3).ok());
  EXPECT_TRUE(fs::exists(e.file(-3)));
  // The minus sign is kept in the file name.
  EXPECT_EQ(e.file(-3).filename(), "-3.bin");
}

TEST(RoutingCommands, CacheHoldsOneRouteAndReloadsFromFile) {
  Engine e;
  e.roads.emplace(7, street("Seven"));
  e.roads.emplace(9, street("Nine"));
  ASSERT_TRUE(e.build(9).ok());
  // Building 7 last leaves route 7 in memory.
  ASSERT_TRUE(e.build(7).ok());
  // Route 7 is cached: a damaged file on disk does not matter yet.
  e.overwrite(7, "QBGRAPH2 damaged");
  EXPECT_EQ(e.first_name(e.compute(7)), "Seven");
  // Route 9 is loaded from its file, replacing 7 in the cache...
  EXPECT_EQ(e.first_name(e.compute(9)), "Nine");
  // ...so route 7 is read again, and now its file is damaged.
  auto again = e.compute(7);
  ASSERT_FALSE(again.ok());
  // A damaged file fails with the "Deserialize error: " prefix.
  EXPECT_EQ(again.error().rfind("Deserialize error: ", 0), 0u) << again.error();
  // The failed load kept 9 in the cache.
  fs::remove(e.file(9));
  EXPECT_EQ(e.first_name(e.compute(9)), "Nine");
}

TEST(RoutingCommands, NeverBuiltRoute) {
  Engine e;
  auto r = e.compute(12);
  ASSERT_FALSE(r.ok());
  // A route with no file fails with "Graph not found: ", and has_routing_graph is false.
  EXPECT_EQ(r.error().rfind("Graph not found: ", 0), 0u) << r.error();
  EXPECT_FALSE(has_routing_graph(e.engine, 12));
}

TEST(RoutingCommands, OlderFormatFileUntilTheNextBuild) {
  Engine e;
  e.roads.emplace(4, street("Four"));
  // graph_path is called first so the routing-graphs folder exists for overwrite to write into.
  ASSERT_TRUE(graph_path(e.engine.app_data, 4).ok());
  e.overwrite(4, "QBGRAPH1 and an older body");
  EXPECT_FALSE(has_routing_graph(e.engine, 4));
  // An older magic gets its own message instead of a deserialize error, and the next build
  // replaces the file.
  EXPECT_EQ(e.compute(4).error(), "Routing graph is from an older app version \xE2\x80\x94 please re-sync this route.");
  ASSERT_TRUE(e.build(4).ok());
  EXPECT_TRUE(has_routing_graph(e.engine, 4));
  EXPECT_TRUE(e.compute(4).ok());
}

TEST(RoutingCommands, HasGraphReadsOnlyTheMagic) {
  Engine e;
  ASSERT_TRUE(graph_path(e.engine.app_data, 1).ok());
  // Seven bytes are one short of the eight-byte magic, so the check fails. With the full magic it
  // passes even though no body follows, and only a load finds the missing body.
  e.overwrite(1, "QBGRAPH");
  EXPECT_FALSE(has_routing_graph(e.engine, 1));
  e.overwrite(1, "QBGRAPH2");  // right magic, no body
  EXPECT_TRUE(has_routing_graph(e.engine, 1));
  EXPECT_EQ(e.compute(1).error().rfind("Deserialize error: ", 0), 0u);
}

TEST(RoutingCommands, FailedDownloadKeepsFileAndCache) {
  Engine e;
  e.roads.emplace(7, street("Seven"));
  ASSERT_TRUE(e.build(7).ok());
  // The write time and size show that the failed build left the file alone.
  const auto before = fs::last_write_time(e.file(7));
  const auto size = fs::file_size(e.file(7));
  // Without an entry in roads, the fake download fails.
  e.roads.erase(7);
  auto r = e.build(7);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("All Overpass endpoints failed after", 0), 0u);
  EXPECT_EQ(fs::last_write_time(e.file(7)), before);
  EXPECT_EQ(fs::file_size(e.file(7)), size);
  // With the file removed, only the in-memory copy can answer.
  fs::remove(e.file(7));
  EXPECT_EQ(e.first_name(e.compute(7)), "Seven");  // still cached
}

TEST(RoutingCommands, FailedWriteKeepsTheEarlierFileAndLeavesNoTemporary) {
  Engine e;
  e.roads.emplace(7, street("Seven"));
  e.roads.emplace(8, street("Eight"));
  ASSERT_TRUE(e.build(8).ok());
  // A folder where the file should go makes the final rename fail.
  fs::create_directories(e.file(7) / "blocker");
  auto r = e.build(7);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Write error: ", 0), 0u) << r.error();
  EXPECT_TRUE(fs::is_directory(e.file(7) / "blocker"));
  // Two entries remain, 8.bin and the blocking folder at 7.bin, so no temporary file is left
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(e.file(7).parent_path()), fs::directory_iterator()), 2);
  // The cache still holds route 8.
  fs::remove(e.file(8));
  EXPECT_EQ(e.first_name(e.compute(8)), "Eight");
}

// A file size limit makes the write of a larger graph fail part-way.
TEST(RoutingCommands, FailedWriteKeepsTheEarlierFileWhole) {
  Engine e;
  e.roads.emplace(7, street("Seven"));
  ASSERT_TRUE(e.build(7).ok());
  const std::string before = [&] {
    std::ifstream in(e.file(7), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  OsmData longer = street("Seven");
  // Thirty-six more nodes, ids 4 to 39, make the new graph larger than the saved one.
  for (std::int64_t id = 4; id < 40; ++id) longer.nodes.push_back({id, deg(100.0 * double(id)), 0});
  e.roads.insert_or_assign(7, longer);

  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // Ignoring SIGXFSZ keeps the process alive when a write passes the size limit; the write then
  // fails with EFBIG.
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Allows the old file's size plus 16 bytes.
  small.rlim_cur = before.size() + 16;
  ::setrlimit(RLIMIT_FSIZE, &small);
  auto r = e.build(7);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Write error: ", 0), 0u) << r.error();
  std::ifstream in(e.file(7), std::ios::binary);
  // The old file is unchanged byte for byte and is the only entry in the folder.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(e.file(7).parent_path()), fs::directory_iterator()), 1);
}

TEST(RoutingCommands, AppDataFolderFailures) {
  Engine e;
  // A failing app_data is reported with the "No app data dir: " prefix by compute and build, and
  // makes has_routing_graph false.
  e.engine.app_data = []() -> Result<fs::path> { return Failure{"HOME is not set"}; };
  EXPECT_EQ(e.compute(1).error(), "No app data dir: HOME is not set");
  EXPECT_FALSE(has_routing_graph(e.engine, 1));
  e.roads.emplace(1, street("One"));
  EXPECT_EQ(e.build(1).error(), "No app data dir: HOME is not set");

  Engine f;
  // A plain file named app, where the folder should be, makes creating the folders fail.
  std::ofstream(f.tmp.path() / "app") << "a file, not a folder";
  auto r = f.compute(1);
  EXPECT_EQ(r.error().rfind("mkdir error: ", 0), 0u) << r.error();
}

TEST(RoutingCommands, RouteResultRepeatsTheRoute) {
  Engine e;
  e.roads.emplace(7, street("Seven"));
  ASSERT_TRUE(e.build(7).ok());
  auto r = e.compute(7);
  ASSERT_TRUE(r.ok());
  const Json& v = r.value();
  // The top-level fields repeat those of the route object.
  EXPECT_EQ(v["geometry"], v["route"]["geometry"]);
  EXPECT_EQ(v["distance_m"], v["route"]["distance"]);
  EXPECT_EQ(v["duration_s"], v["route"]["duration"]);
  EXPECT_EQ(v["legs"], v["route"]["legs"]);
  EXPECT_NEAR(v["distance_m"].get<double>(), 200.0, 1e-6);

  // Routes from (0,0) to a point 1 m east; the answer has zero distance and time, and empty legs
  // and coordinates.
  auto same = compute_local_route(e.engine, 7, {0, 0, 0, deg(1), std::nullopt});
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same.value()["distance_m"], 0.0);
  EXPECT_EQ(same.value()["duration_s"], 0.0);
  EXPECT_EQ(same.value()["legs"], Json::array());
  EXPECT_EQ(same.value()["geometry"]["coordinates"], Json::array());
}

TEST(RoutingCommands, ThroughTheBridgeNullBearingIsNoBearing) {
  Engine e;
  e.roads.emplace(7, street("Seven"));
  // The no-op deleter lets the shared_ptr point at the engine owned by e without ever deleting it.
  auto engine = std::shared_ptr<RoutingEngine>(&e.engine, [](RoutingEngine*) {});
  bridge::CommandTable table;
  add_commands(table, engine);
  bridge::WorkerPool pool(1);
  bridge::Dispatcher d(table, pool);
  // dispatch answers through a callback, and the promise turns that into a blocking call. p
  // outlives the callback because f.get waits for it.
  auto call = [&](const Json& msg) {
    std::promise<Result<Json>> p;
    auto f = p.get_future();
    d.dispatch(msg.dump(), [&](Result<Json> r) { p.set_value(std::move(r)); });
    return f.get();
  };
  // Before a build, the route has no graph file.
  EXPECT_EQ(call({{"cmd", "has_routing_graph"}, {"args", {{"routeNumber", 7}}}}).value(), Json(false));
  auto built = call({{"cmd", "build_routing_graph"},
                     {"args", {{"routeNumber", 7}, {"south", 7}, {"west", 0}, {"north", 1}, {"east", 1}}}});
  ASSERT_TRUE(built.ok()) << built.error();
  EXPECT_EQ(call({{"cmd", "has_routing_graph"}, {"args", {{"routeNumber", 7}}}}).value(), Json(true));
  // A null heading reads as no heading.
  Json args = {{"routeNumber", 7}, {"fromLat", 0}, {"fromLon", 0}, {"toLat", deg(200)}, {"toLon", 0}};
  auto without = call({{"cmd", "compute_local_route"}, {"args", args}});
  args["fromBearingDeg"] = nullptr;
  auto with_null = call({{"cmd", "compute_local_route"}, {"args", args}});
  ASSERT_TRUE(without.ok()) << without.error();
  ASSERT_TRUE(with_null.ok()) << with_null.error();
  EXPECT_EQ(without.value(), with_null.value());
  // A string heading fails the call.
  args["fromBearingDeg"] = "north";
  EXPECT_FALSE(call({{"cmd", "compute_local_route"}, {"args", args}}).ok());
}

}  // namespace
