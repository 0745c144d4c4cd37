/*
 * Serves table and function requests, each as one SQL statement run in a Transaction under the
 * caller's role and claims. table parses the query string and Prefer header once, then
 * with_catalog_retry looks the table up in the current catalog and dispatches on the method to
 * read, insert, update or remove; rpc does the same for functions. Each statement is wrapped so
 * the database answers a single row holding the row count, the rows as a JSON array and, when
 * needed, the first row alone. The reply body is copied from that JSON text, and Content-Range
 * comes from the counts. When a name is missing from the catalog or the database, CatalogSource
 * may reload the schema, and the request runs once more.
 */
#include "rest.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qbc {
namespace {

// The Accept header only has to contain the object type somewhere, so a +json suffix or other
// listed types do not matter.
bool wants_object(const ApiRequest& req) { return req.accept.find("application/vnd.pgrst.object") != std::string::npos; }

// n goes into the details, e.g. "The result contains 0 rows".
ApiError not_one_row(long long n) {
  return {406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
          "The result contains " + std::to_string(n) + " rows", std::nullopt};
}

ApiError invalid_body(const std::string& why) { return {400, "PGRST102", why, std::nullopt, std::nullopt}; }

// Tables are always addressed in the public schema, with the name quoted.
std::string relation(const Table& t) { return "public." + quote_ident(t.name); }

std::string content_range(long long offset, long long shown, std::optional<long long> total) {
  std::string t = total ? std::to_string(*total) : "*";
  if (shown == 0) return "*/" + t;
  return std::to_string(offset) + "-" + std::to_string(offset + shown - 1) + "/" + t;
}

long long as_count(const PGresult* r, int row, int col) { return std::stoll(PQgetvalue(r, row, col)); }

nlohmann::json parse_body(const std::string& body) {
  // With exceptions turned off, bad input, including an empty body, yields a discarded value,
  // which becomes PGRST102.
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded()) throw invalid_body("Empty or invalid json");
  return j;
}

}  // namespace

// Items are split on commas and trimmed; unknown items are ignored, a later return= overrides an
// earlier one, and any count= value only turns counting on.
Prefer parse_prefer(const std::string& header) {
  Prefer p;
  std::size_t start = 0;
  while (start < header.size()) {
    auto comma = header.find(',', start);
    std::string item = header.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    item.erase(0, item.find_first_not_of(" \t"));
    // An all-blank item ends up empty: find_last_not_of returns npos, and npos + 1 wraps to 0.
    item.erase(item.find_last_not_of(" \t") + 1);
    if (item == "return=representation") p.representation = true;
    else if (item == "return=minimal") p.representation = false;
    else if (item.rfind("count=", 0) == 0) p.count = true;
    else if (item == "resolution=merge-duplicates") p.merge_duplicates = true;
    else if (item == "resolution=ignore-duplicates") p.ignore_duplicates = true;
    else if (item == "missing=default") p.missing_default = true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return p;
}

std::shared_ptr<const Catalog> CatalogSource::current() {
  // A stale catalog is reloaded first, but refresh may decline when no reload is due, and then the
  // cached catalog is returned.
  if (cache_.stale()) refresh();
  return cache_.current();
}

bool CatalogSource::refresh() {
  // false means no new catalog was loaded, and with_catalog_retry then rethrows the original
  // error.
  if (!cache_.reload_due()) return false;
  // The load takes a connection from the same pool, so it waits like any request when all are
  // leased.
  auto lease = pool_.acquire();
  std::string error;
  auto cat = load_catalog(lease->get(), "public", error);
  if (!cat) throw ApiError{503, "PGRST002", "Could not query the database for the schema cache. Retrying.", error,
                           std::nullopt};
  cache_.replace(std::move(*cat));
  return true;
}

// A name the catalog does not know, or an object the database says is
// gone, may mean the schema changed: reload once and try again.
template <class F>
ApiReply Rest::with_catalog_retry(F&& run) {
  try {
    return run(*catalog_.current());
  } catch (const ApiError& e) {
    // Only missing-name errors qualify: the lookup codes for table, column and function, and the
    // database's undefined column, table and function.
    bool schema_miss = e.code == "PGRST204" || e.code == "PGRST205" || e.code == "PGRST202";
    bool database_miss = e.code == "42703" || e.code == "42P01" || e.code == "42883";
    if (!schema_miss && !database_miss) throw;
    // A database miss means the catalog thought the name existed, so it is marked stale before the
    // refresh.
    if (database_miss) catalog_.mark_stale();
    if (!catalog_.refresh()) throw;
    // The second run is not wrapped again, so a request gets at most two attempts.
    return run(*catalog_.current());
  }
}

ApiReply Rest::table(const ApiRequest& req) {
  RequestQuery q = parse_query(req.params);
  Prefer prefer = parse_prefer(req.prefer);
  if (prefer.missing_default) throw parse_error("Prefer missing=default is not supported by this service");
  return with_catalog_retry([&](const Catalog& cat) {
    const Table* t = cat.table(req.name);
    if (!t) throw unknown_table(req.name);
    // HEAD shares read, which skips fetching rows unless single-object mode is on.
    if (req.method == "GET" || req.method == "HEAD") return read(req, *t, q, prefer);
    if (req.method == "POST") return insert(req, *t, q, prefer);
    if (req.method == "PATCH") return update(req, *t, q, prefer);
    // Any other method is handled as a delete.
    return remove(req, *t, q, prefer);
  });
}

ApiReply Rest::read(const ApiRequest& req, const Table& t, const RequestQuery& q, const Prefer& prefer) {
  Binds binds;
  std::string cols = select_sql(t, q.select, "_t");
  std::string sql = "SELECT " + cols + " FROM " + relation(t) + " _t" + where_sql(t, q.filters, binds) +
                    order_sql(t, q.order);
  std::optional<long long> limit = q.limit;
  // With max_rows_ 100, no limit or limit 500 become LIMIT 100 while limit 20 stays; a max_rows_
  // of 0 or less sets no cap.
  if (max_rows_ > 0 && (!limit || *limit > max_rows_)) limit = max_rows_;
  if (limit) sql += " LIMIT " + binds.add(std::to_string(*limit)) + "::bigint";
  if (q.offset) sql += " OFFSET " + binds.add(std::to_string(*q.offset)) + "::bigint";
  bool object = wants_object(req);
  // The outer query folds the page into one row: n is the row count, a the rows as a JSON array
  // ('[]' when none), and in object mode a third column holds the first row alone.
  std::string outer = "SELECT n, a::text" + std::string(object ? ", (a->0)::text" : "") +
                      " FROM (SELECT count(*) AS n, coalesce(json_agg(_r), '[]') AS a FROM (" + sql + ") _r) _s";

  // lease is declared before tx, so tx is destroyed first and any rollback happens before the
  // connection goes back to the pool.
  auto lease = pool_.acquire();
  Transaction tx(lease->get(), req.role, req.claims, timeout_ms_);
  std::optional<long long> total;
  if (prefer.count) {
    // The count query has its own Binds because its filters are rebuilt and must number from $1;
    // it counts all matching rows, ignoring limit and offset.
    Binds count_binds;
    auto r = tx.exec("SELECT count(*) FROM " + relation(t) + " _t" + where_sql(t, q.filters, count_binds),
                     count_binds.values());
    total = as_count(r.get(), 0, 0);
  }
  ApiReply reply;
  long long shown = 0;
  if (req.method == "GET" || object) {
    auto r = tx.exec(outer, binds.values());
    shown = as_count(r.get(), 0, 0);
    // Throwing leaves tx uncommitted, so its destructor rolls back.
    if (object && shown != 1) throw not_one_row(shown);
    reply.body = PQgetvalue(r.get(), 0, object ? 2 : 1);
  }
  tx.commit();
  if (object) reply.content_type = "application/vnd.pgrst.object+json; charset=utf-8";
  reply.headers.emplace_back("Content-Range", content_range(q.offset.value_or(0), shown, total));
  return reply;
}

ApiReply Rest::finish_write(Transaction& tx, const ApiRequest& req, const std::string& sql,
                            const std::vector<std::string>& binds, const Prefer& prefer, int ok_status) {
  ApiReply reply;
  bool object = wants_object(req);
  long long affected = 0;
  if (prefer.representation || object) {
    auto r = tx.exec(sql, binds);
    affected = as_count(r.get(), 0, 0);
    if (object && affected != 1) throw not_one_row(affected);  // the transaction rolls back
    // In object mode the body is the first row alone, otherwise the array; without a
    // representation, object mode only checks the count.
    if (prefer.representation) reply.body = PQgetvalue(r.get(), 0, object ? 2 : 1);
  } else {
    auto r = tx.exec(sql, binds);
    affected = as_count(r.get(), 0, 0);
  }
  tx.commit();
  // Without a representation an insert keeps 201 and update or delete give 204; with one,
  // ok_status is used as given.
  reply.status = prefer.representation ? ok_status : (ok_status == 201 ? 201 : 204);
  if (object && prefer.representation) reply.content_type = "application/vnd.pgrst.object+json; charset=utf-8";
  if (!prefer.representation) reply.content_type.clear();
  // Reports the number of affected rows after the slash, with no range.
  if (prefer.count) reply.headers.emplace_back("Content-Range", "*/" + std::to_string(affected));
  return reply;
}

namespace {

// Wraps a data-changing statement so it answers (count, rows as JSON, first row).
std::string returning(const std::string& change, const Table& t, const RequestQuery& q, bool representation) {
  // Without a representation the rows shrink to SELECT 1 and the array to '[]', so only the count
  // is real, yet the third column still exists for finish_write.
  std::string rows = representation ? "SELECT " + select_sql(t, q.select, "_m") + " FROM _m" : "SELECT 1 FROM _m";
  // Every data-changing statement aliases its table _t, so RETURNING _t.* gives _m the table's
  // columns for select_sql to project over.
  return "WITH _m AS (" + change + " RETURNING _t.*) SELECT n, a::text, (a->0)::text FROM (SELECT count(*) AS n, " +
         (representation ? "coalesce(json_agg(_r), '[]')" : "'[]'::json") + " AS a FROM (" + rows + ") _r) _s";
}

}  // namespace

ApiReply Rest::insert(const ApiRequest& req, const Table& t, const RequestQuery& q, const Prefer& prefer) {
  nlohmann::json body = parse_body(req.body);
  // A single object is treated as a one-row array.
  if (body.is_object()) body = nlohmann::json::array({body});
  if (!body.is_array()) throw invalid_body("Empty or invalid json");
  std::vector<std::string> cols = q.columns;
  // Without a columns parameter the column list is every key seen in any row, in first-seen order;
  // json_populate_recordset fills a key a row lacks with null.
  bool from_keys = cols.empty();
  for (const auto& row : body) {
    if (!row.is_object()) throw invalid_body("All object keys must match");
    if (from_keys)
      for (const auto& [k, v] : row.items())
        if (std::find(cols.begin(), cols.end(), k) == cols.end()) cols.push_back(k);
  }
  check_columns(t, cols);
  bool upsert = prefer.merge_duplicates || prefer.ignore_duplicates;
  // An empty array answers 201 without touching the database, while object mode refuses it as zero
  // rows.
  if (body.empty()) {
    ApiReply reply;
    reply.status = 201;
    if (wants_object(req)) throw not_one_row(0);
    if (prefer.representation) reply.body = "[]";
    else reply.content_type.clear();
    return reply;
  }
  // A row of {} gives no columns; one such row can use DEFAULT VALUES, but several cannot share
  // that statement.
  if (cols.empty() && body.size() > 1) throw invalid_body("Rows without columns can only be inserted one at a time");

  Binds binds;
  std::string list;
  for (const auto& c : cols) list += (list.empty() ? "" : ", ") + quote_ident(c);
  std::string change = "INSERT INTO " + relation(t) + " AS _t ";
  if (cols.empty()) change += "DEFAULT VALUES";
  else change += "(" + list + ") SELECT " + list + " FROM json_populate_recordset(NULL::" + relation(t) + ", " +
                 binds.add(body.dump()) + "::json)";
  if (upsert) {
    // The target is on_conflict when given, else the primary key, and conflict_target requires it
    // to match a unique key exactly.
    auto target = conflict_target(t, q.on_conflict.empty() ? t.primary_key : q.on_conflict);
    if (target.empty()) throw parse_error("an upsert needs on_conflict on a table without a primary key");
    std::string key;
    for (const auto& c : target) key += (key.empty() ? "" : ", ") + quote_ident(c);
    change += " ON CONFLICT (" + key + ")";
    // ignore-duplicates wins when both resolutions are asked, and no columns also means DO
    // NOTHING; merge-duplicates otherwise overwrites each inserted column from EXCLUDED.
    if (prefer.ignore_duplicates || cols.empty()) {
      change += " DO NOTHING";
    } else {
      change += " DO UPDATE SET ";
      for (std::size_t i = 0; i < cols.size(); ++i)
        change += (i ? ", " : "") + quote_ident(cols[i]) + " = EXCLUDED." + quote_ident(cols[i]);
    }
  }
  auto lease = pool_.acquire();
  Transaction tx(lease->get(), req.role, req.claims, timeout_ms_);
  return finish_write(tx, req, returning(change, t, q, prefer.representation), binds.values(), prefer, 201);
}

ApiReply Rest::update(const ApiRequest& req, const Table& t, const RequestQuery& q, const Prefer& prefer) {
  nlohmann::json body = parse_body(req.body);
  if (!body.is_object()) throw invalid_body("An update takes one JSON object");
  std::vector<std::string> cols;
  for (const auto& [k, v] : body.items()) cols.push_back(k);
  check_columns(t, cols);
  Binds binds;
  std::string where;
  std::string change;
  if (cols.empty()) {
    // Nothing to set: answer the rows the filters match, unchanged.
    change = "UPDATE " + relation(t) + " AS _t SET " + quote_ident(t.columns.front().name) + " = _t." +
             quote_ident(t.columns.front().name);
    change += where_sql(t, q.filters, binds);
  } else {
    // The body is bound before the filters, so it is $1 and filter values number from $2.
    std::string source = binds.add(body.dump());
    change = "UPDATE " + relation(t) + " AS _t SET ";
    for (std::size_t i = 0; i < cols.size(); ++i)
      change += (i ? ", " : "") + quote_ident(cols[i]) + " = _v." + quote_ident(cols[i]);
    // json_populate_record turns the object into a single row _v typed like the table, so each
    // matched row is updated once from it.
    change += " FROM json_populate_record(NULL::" + relation(t) + ", " + source + "::json) AS _v";
    change += where_sql(t, q.filters, binds);
  }
  auto lease = pool_.acquire();
  Transaction tx(lease->get(), req.role, req.claims, timeout_ms_);
  return finish_write(tx, req, returning(change, t, q, prefer.representation), binds.values(), prefer, 200);
}

ApiReply Rest::remove(const ApiRequest& req, const Table& t, const RequestQuery& q, const Prefer& prefer) {
  Binds binds;
  // With no filters there is no WHERE clause, and the delete targets every row.
  std::string change = "DELETE FROM " + relation(t) + " AS _t" + where_sql(t, q.filters, binds);
  auto lease = pool_.acquire();
  Transaction tx(lease->get(), req.role, req.claims, timeout_ms_);
  return finish_write(tx, req, returning(change, t, q, prefer.representation), binds.values(), prefer, 200);
}

ApiReply Rest::rpc(const ApiRequest& req) {
  // An empty body means a call with no arguments.
  nlohmann::json args = req.body.empty() ? nlohmann::json::object() : parse_body(req.body);
  if (!args.is_object()) throw invalid_body("Function arguments must be one JSON object");
  std::vector<std::string> given;
  for (const auto& [k, v] : args.items()) given.push_back(k);
  // Sorting makes the same arguments in any order give the same lookup and the same error text.
  std::sort(given.begin(), given.end());
  return with_catalog_retry([&](const Catalog& cat) {
    const Function* f = cat.function(req.name, given);
    if (!f) {
      std::string list;
      for (const auto& g : given) list += (list.empty() ? "" : ", ") + g;
      throw ApiError{404, "PGRST202",
                     "Could not find the function public." + req.name +
                         (given.empty() ? " without parameters" : "(" + list + ")") + " in the schema cache",
                     std::nullopt, std::nullopt};
    }
    Binds binds;
    std::string record, call_args;
    for (const auto& a : f->args) {
      // Only the arguments the caller passed are named in the call, in the function's declared
      // order, so omitted ones take their defaults.
      if (std::find(given.begin(), given.end(), a.name) == given.end()) continue;
      record += (record.empty() ? "" : ", ") + quote_ident(a.name) + " " + a.type;
      call_args += (call_args.empty() ? "" : ", ") + quote_ident(a.name) + " := _a." + quote_ident(a.name);
    }
    std::string call = "public." + quote_ident(f->name) + "(" + call_args + ")";
    // With arguments, the body becomes one typed row _a and the call follows LATERAL to read its
    // fields, e.g. FROM json_to_record($1::json) AS _a("x" int4), LATERAL public."f"("x" :=
    // _a."x").
    std::string from = record.empty() ? " FROM " : " FROM json_to_record(" + binds.add(args.dump()) + "::json) AS _a(" +
                                                   record + "), LATERAL ";
    std::string sql;
    switch (f->shape) {
      case ReturnShape::Void:
        sql = "SELECT 1" + from + call + " AS _r";
        break;
      case ReturnShape::Scalar:
        // A set of scalars is gathered into a JSON array ('[]' when empty); a single scalar
        // becomes its own JSON value.
        sql = f->returns_set ? "SELECT coalesce(json_agg(_r._v), '[]')::text" + from + call + " AS _r(_v)"
                             : "SELECT to_json(_r._v)::text" + from + call + " AS _r(_v)";
        break;
      case ReturnShape::Composite:
        sql = f->returns_set ? "SELECT coalesce(json_agg(_r), '[]')::text" + from + call + " AS _r"
                             : "SELECT to_json(_r)::text" + from + call + " AS _r";
        break;
    }
    auto lease = pool_.acquire();
    Transaction tx(lease->get(), req.role, req.claims, timeout_ms_);
    auto r = tx.exec(sql, binds.values());
    ApiReply reply;
    if (f->shape == ReturnShape::Void) {
      reply.status = 204;
      reply.content_type.clear();
    } else if (PQntuples(r.get()) > 0) {
      reply.body = PQgetvalue(r.get(), 0, 0);
    } else {
      reply.body = "null";
    }
    // The commit follows reading the body; if it fails it throws, and the reply is never returned.
    tx.commit();
    return reply;
  });
}

}  // namespace qbc
