#pragma once
// /rest/v1: table reads and writes and function calls, answered as
// PostgREST answers supabase-js.
#include "catalog.h"
#include "pg.h"
#include "query.h"

#include <string>
#include <utility>
#include <vector>

namespace qbc {

struct ApiRequest {
  std::string method;  // GET HEAD POST PATCH DELETE
  std::string name;    // table or function
  QueryParams params;
  std::string body;
  std::string prefer;  // all Prefer headers, comma-joined
  std::string accept;
  std::string role;
  std::string claims;  // JSON text
};

struct ApiReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
};

struct Prefer {
  bool representation = false;
  bool count = false;
  bool merge_duplicates = false;
  bool ignore_duplicates = false;
  bool missing_default = false;
};
Prefer parse_prefer(const std::string& header);

// Reloads the catalog over a pooled connection when it may be out of date.
class CatalogSource {
 public:
  CatalogSource(PgPool& pool, CatalogCache& cache) : pool_(pool), cache_(cache) {}
  std::shared_ptr<const Catalog> current();
  bool refresh();  // true when a reload happened
  void mark_stale() { cache_.mark_stale(); }

 private:
  PgPool& pool_;
  CatalogCache& cache_;
};

class Rest {
 public:
  // `max_rows` caps every read's answer as a hosted project does (0: no cap).
  Rest(PgPool& pool, CatalogSource& catalog, int timeout_ms, long long max_rows = 1000)
      : pool_(pool), catalog_(catalog), timeout_ms_(timeout_ms), max_rows_(max_rows) {}
  ApiReply table(const ApiRequest& req);
  ApiReply rpc(const ApiRequest& req);

 private:
  template <class F>
  ApiReply with_catalog_retry(F&& run);
  ApiReply read(const ApiRequest& req, const Table& t, const RequestQuery& q, const Prefer& prefer);
  ApiReply insert(const ApiRequest& req, const Table& t, const RequestQuery& q, const Prefer& prefer);
  ApiReply update(const ApiRequest& req, const Table& t, const RequestQuery& q, const Prefer& prefer);
  ApiReply remove(const ApiRequest& req, const Table& t, const RequestQuery& q, const Prefer& prefer);
  ApiReply finish_write(Transaction& tx, const ApiRequest& req, const std::string& sql,
                        const std::vector<std::string>& binds, const Prefer& prefer, int ok_status);

  PgPool& pool_;
  CatalogSource& catalog_;
  int timeout_ms_;
  long long max_rows_;
};

}  // namespace qbc
