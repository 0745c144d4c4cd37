// The benchmark statements sent straight over libpq, without HTTP: the same
// request values go through the same SQL building and per-request
// transaction as in quenbrook-cloud, from CLIENTS threads for SECONDS.
// Prints "requests/s <n> p99_ms <n>".
#include "pg.h"
#include "rest.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Formats two 64-bit draws as UUID text: the first three groups come from the high, middle and low
// bits of a, the last two from b, with a literal 4 and 8 leading the third and fourth groups. The
// 36 characters and terminator fit the 40-byte buffer.
std::string uuid(std::mt19937_64& rng) {
  char buf[40];
  std::uint64_t a = rng(), b = rng();
  std::snprintf(buf, sizeof buf, "%08x-%04x-4%03x-8%03x-%012llx", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>(a & 0xfff),
                static_cast<unsigned>((b >> 48) & 0xfff), static_cast<unsigned long long>(b & 0xffffffffffffULL));
  return buf;
}

// One JSON row in which only id and truck_id vary; every other field is the same in each row.
std::string fix(const std::string& id, const std::string& truck) {
  return R"({"id":")" + id + R"(","truck_id":")" + truck +
         R"(","lat":48.41,"lon":15.6,"speed_mps":3.5,"heading_deg":90,"recorded_at":"2026-01-05T10:00:00Z"})";
}

qbc::ApiRequest request(const std::string& scenario, const std::string& claims, std::mt19937_64& rng) {
  qbc::ApiRequest r;
  r.role = "authenticated";
  r.claims = claims;
  if (scenario == "select1000") {
    r.method = "GET";
    r.name = "map_customers";
    r.params = {{"select", "*"}, {"limit", "1000"}};
  } else if (scenario == "upsert1") {
    char id[40], truck[40];
    // n runs from 1 to 1000, so ids repeat within a run and most upserts land on an existing row
    // through on_conflict=id. For example, n=42 gives the id ending in 000000000042.
    int n = static_cast<int>(rng() % 1000) + 1;
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    std::snprintf(truck, sizeof truck, "00000000-0000-4000-9000-%012d", n);
    r.method = "POST";
    r.name = "map_truck_locations";
    r.params = {{"on_conflict", "id"}};
    r.prefer = "resolution=merge-duplicates,return=minimal";
    r.body = fix(id, truck);
  } else {
    r.method = "POST";
    r.name = "map_truck_locations";
    r.prefer = "return=minimal";
    r.body = "[";
    // 200 rows, each with a fresh random id so the plain insert does not conflict; all rows share
    // one truck id.
    for (int i = 0; i < 200; ++i) r.body += (i ? "," : "") + fix(uuid(rng), "00000000-0000-4000-8000-0000000000bb");
    r.body += "]";
    r.params = {{"columns", R"("id","truck_id","lat","lon","speed_mps","heading_deg","recorded_at")"}};
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: cloud_direct_bench CONNINFO TEAM_ID SCENARIO SECONDS CLIENTS\n");
    return 2;
  }
  std::string conninfo = argv[1], team = argv[2], scenario = argv[3];
  int seconds = std::stoi(argv[4]), clients = std::stoi(argv[5]);
  std::string claims = R"({"role":"authenticated","team_id":")" + team + R"("})";
  qbc::PgPool pool(conninfo, clients);
  qbc::CatalogCache cache;
  qbc::CatalogSource catalog(pool, cache);
  // Filled once here, before any client thread starts.
  catalog.refresh();
  qbc::Rest rest(pool, catalog, 10000);

  std::atomic<bool> stop{false};
  std::atomic<long> failures{0};
  // One vector per client: each thread appends only to its own, and main reads them only after
  // join, so no lock is needed.
  std::vector<std::vector<double>> latencies(clients);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      // Each client gets a fixed, distinct seed (client 0 gets 1, client 1 gets 7920), so repeated
      // runs draw the same ids.
      std::mt19937_64 rng(static_cast<std::uint64_t>(c) * 7919 + 1);
      while (!stop) {
        // The request is built before t0, so building it is not part of the latency.
        auto req = request(scenario, claims, rng);
        auto t0 = std::chrono::steady_clock::now();
        try {
          auto reply = rest.table(req);
          // A status of 300 or more and a thrown ApiError both count as failures, and their
          // latency is still recorded.
          if (reply.status >= 300) ++failures;
        } catch (const qbc::ApiError&) {
          ++failures;
        }
        latencies[c].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // Threads finish the request in flight before they see stop, so the last ones may end after
  // SECONDS and still count.
  stop = true;
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  // The index is size*99/100, clamped to the last element: 1000 samples give index 990, and 50
  // samples give 49.
  double p99 = all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
  std::printf("requests/s %.1f p99_ms %.2f failures %ld\n", static_cast<double>(all.size()) / seconds, p99,
              failures.load());
  // Any failure makes the exit status 1.
  return failures > 0 ? 1 : 0;
}
