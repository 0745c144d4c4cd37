// Query strings as the service receives them (key=value pairs, one per
// line): parsing and SQL building either succeed or throw ApiError, and
// every value ends up a bound parameter, never in the SQL text.
#include "api_error.h"
#include "query.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  qbc::QueryParams params;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    auto eq = line.find('=');
    if (eq != std::string::npos) params.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  qbc::Table t;
  t.name = "map_routes";
  t.columns = {{"team_id", "uuid"}, {"route_number", "integer"}, {"name", "text"}, {"weekdays", "text[]"}};
  try {
    auto q = qbc::parse_query(params);
    auto build = [&](const qbc::RequestQuery& rq) {
      qbc::Binds binds;
      return qbc::select_sql(t, rq.select, "_t") + qbc::where_sql(t, rq.filters, binds) + qbc::order_sql(t, rq.order);
    };
    std::string sql = build(q);
    // The SQL text must not depend on the values: replace them all and compare.
    for (auto& f : q.filters) {
      if (f.op == "is") continue;
      f.value = "x";
      for (auto& item : f.list) item = "x";
    }
    if (build(q) != sql) std::abort();
  } catch (const qbc::ApiError&) {
  }
  return 0;
}
