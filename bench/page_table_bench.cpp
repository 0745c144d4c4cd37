// Serving one request from the embedded table (lookup + Brotli decode)
// against the same request from an uncompressed in-memory map.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include "app/asset_lookup.h"
#include "app/page_table.h"
#include "app/page_table_data.h"

namespace {

const std::unordered_map<std::string, std::string>& plain_map() {
  // Built once from the decoded body of every embedded page and never freed, so the returned
  // reference lives for the whole run.
  static const auto* m = [] {
    auto* map = new std::unordered_map<std::string, std::string>();
    for (int i = 0; i < qb::app::kPageCount; ++i) {
      const char* key = qb::app::kPageBlobs[i].key;
      (*map)[key] = *qb::app::page_table_body(key);
    }
    return map;
  }();
  return *m;
}

std::string largest_key() {
  // Finds the page with the largest raw_size; ties keep the first, and kPageCount must be at least
  // 1.
  int best = 0;
  for (int i = 1; i < qb::app::kPageCount; ++i)
    if (qb::app::kPageBlobs[i].raw_size > qb::app::kPageBlobs[best].raw_size) best = i;
  return qb::app::kPageBlobs[best].key;
}

void BM_Embedded(benchmark::State& state, std::string path) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto page = qb::app::serve_page(path);
    // Only the last iteration's body size feeds the throughput figure.
    bytes = page.body.size();
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetLabel(path);
}

void BM_PlainMap(benchmark::State& state, std::string path) {
  const auto& map = plain_map();
  // Adapts the map to the existence test that resolve_asset_key takes, so the plain map resolves
  // keys the same way; each probe builds a std::string.
  auto has = [&](std::string_view k) { return map.count(std::string(k)) > 0; };
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string key = qb::app::resolve_asset_key(path, has);
    std::string body = map.at(key);  // a copy, as the embedded path hands out a fresh body
    bytes = body.size();
    benchmark::DoNotOptimize(body);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetLabel(path);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string largest = largest_key();
  benchmark::RegisterBenchmark("embedded/largest", BM_Embedded, largest);
  benchmark::RegisterBenchmark("plain_map/largest", BM_PlainMap, largest);
  // In the plain-map case the path "/" goes through resolve_asset_key, so that case times key
  // resolution along with the copy.
  benchmark::RegisterBenchmark("embedded/index", BM_Embedded, std::string("/"));
  benchmark::RegisterBenchmark("plain_map/index", BM_PlainMap, std::string("/"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
