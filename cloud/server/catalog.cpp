/*
 * Reads the exposed schema's tables, columns, unique keys and functions from the system catalogs
 * over libpq into a Catalog. It answers name lookups against that Catalog and keeps the current
 * one in a locked cache. load_catalog runs three parameterized queries in order and stops with the
 * first failure's message. Columns come first, so keys are attached only to relations already
 * seen. CatalogCache hands out shared pointers to an immutable Catalog, so a request keeps its
 * snapshot while replace installs a new one.
 */
#include "catalog.h"

#include <algorithm>
#include <memory>

namespace qbc {
namespace {

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

// The schema goes in as the text parameter $1 rather than being spliced into the SQL. The result
// is freed by PQclear when the pointer goes out of scope.
ResultPtr query(PGconn* conn, const char* sql, const std::string& schema) {
  const char* params[] = {schema.c_str()};
  return ResultPtr(PQexecParams(conn, sql, 1, nullptr, params, nullptr, nullptr, 0), &PQclear);
}

// Postgres text array of simple names ({a,b,"c d"}) to a vector.
std::vector<std::string> text_array(const char* s) {
  // The leading '{' is skipped. Trace of {a,"c d",""}: 'a' then ',' pushes "a", the quoted run
  // gives "c d", and the quoted empty element sets any, so "" is pushed at '}'. "{}" yields
  // nothing, because cur is empty and any is false.
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, any = false;
  for (const char* p = s + 1; *p; ++p) {
    char c = *p;
    if (quoted) {
      // Inside quotes a backslash takes the next character literally. The p[1] check keeps a
      // trailing backslash from stepping past the terminating NUL.
      if (c == '\\' && p[1]) cur += *++p;
      else if (c == '"') quoted = false;
      else cur += c;
    } else if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == ',' || c == '}') {
      if (any || !cur.empty()) out.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
    }
  }
  return out;
}

// attnum > 0 leaves out system columns, and dropped columns are excluded. Ordering by attnum keeps
// columns in declared order within each relation.
constexpr const char* kColumnsSql = R"(
select c.relname, a.attname, format_type(a.atttypid, a.atttypmod)
  from pg_class c
  join pg_namespace n on n.oid = c.relnamespace
  join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
 where n.nspname = $1 and c.relkind in ('r', 'v', 'm', 'p', 'f')
 order by c.relname, a.attnum)";

// Only unique indexes without a partial predicate and without expression columns count, since an
// indkey entry of 0 marks an expression. Column names are sorted, so two keys can be compared as
// sets.
constexpr const char* kKeysSql = R"(
select c.relname,
       array(select a.attname from unnest(i.indkey) k
               join pg_attribute a on a.attrelid = i.indrelid and a.attnum = k
              order by a.attname)::text, i.indisprimary
  from pg_index i
  join pg_class c on c.oid = i.indrelid
  join pg_namespace n on n.oid = c.relnamespace
 where n.nspname = $1 and i.indisunique and i.indpred is null and not (0 = any (i.indkey)))";

// prokind 'f' keeps plain functions only. Null argument names and modes are coalesced to '{}', so
// text_array always receives array text.
constexpr const char* kFunctionsSql = R"(
select p.proname, p.proretset, t.typtype, format_type(p.prorettype, null), p.pronargs, p.pronargdefaults,
       coalesce(p.proargnames, '{}')::text, coalesce(p.proargmodes::text[], '{}')::text,
       array(select format_type(x, null) from unnest(p.proargtypes) x)::text
  from pg_proc p
  join pg_namespace n on n.oid = p.pronamespace
  join pg_type t on t.oid = p.prorettype
 where n.nspname = $1 and p.prokind = 'f')";

}  // namespace

// Linear search by exact name; nullptr when no column matches.
const Column* Table::column(const std::string& n) const {
  for (const auto& c : columns)
    if (c.name == n) return &c;
  return nullptr;
}

const Table* Catalog::table(const std::string& name) const {
  auto it = tables.find(name);
  return it == tables.end() ? nullptr : &it->second;
}

// Returns the first overload, in multimap order, that passes both tests. For f(a, b with default):
// {a} fits, {a,c} fails the first test because no argument is named c, and {b} fails the second
// because a has no default and was not given.
const Function* Catalog::function(const std::string& name, const std::vector<std::string>& given) const {
  auto [lo, hi] = functions.equal_range(name);
  for (auto it = lo; it != hi; ++it) {
    const Function& f = it->second;
    bool fits = std::all_of(given.begin(), given.end(), [&](const std::string& g) {
      return std::any_of(f.args.begin(), f.args.end(), [&](const FunctionArg& a) { return a.name == g; });
    });
    fits = fits && std::all_of(f.args.begin(), f.args.end(), [&](const FunctionArg& a) {
             return a.has_default || std::find(given.begin(), given.end(), a.name) != given.end();
           });
    if (fits) return &f;
  }
  return nullptr;
}

std::optional<Catalog> load_catalog(PGconn* conn, const std::string& schema, std::string& error) {
  Catalog cat;
  auto cols = query(conn, kColumnsSql, schema);
  if (PQresultStatus(cols.get()) != PGRES_TUPLES_OK) {
    error = PQresultErrorMessage(cols.get());
    return std::nullopt;
  }
  for (int r = 0; r < PQntuples(cols.get()); ++r) {
    // operator[] creates the Table on the first row of each relation name, and later rows append
    // to it.
    Table& t = cat.tables[PQgetvalue(cols.get(), r, 0)];
    t.name = PQgetvalue(cols.get(), r, 0);
    t.columns.push_back({PQgetvalue(cols.get(), r, 1), PQgetvalue(cols.get(), r, 2)});
  }
  auto keys = query(conn, kKeysSql, schema);
  if (PQresultStatus(keys.get()) != PGRES_TUPLES_OK) {
    error = PQresultErrorMessage(keys.get());
    return std::nullopt;
  }
  for (int r = 0; r < PQntuples(keys.get()); ++r) {
    auto it = cat.tables.find(PQgetvalue(keys.get(), r, 0));
    // Keys of relations absent from the column result are ignored.
    if (it == cat.tables.end()) continue;
    auto key = text_array(PQgetvalue(keys.get(), r, 1));
    // Booleans come back as "t" or "f" text. A primary key is also kept among unique_keys.
    if (PQgetvalue(keys.get(), r, 2)[0] == 't') it->second.primary_key = key;
    it->second.unique_keys.push_back(std::move(key));
  }
  auto fns = query(conn, kFunctionsSql, schema);
  if (PQresultStatus(fns.get()) != PGRES_TUPLES_OK) {
    error = PQresultErrorMessage(fns.get());
    return std::nullopt;
  }
  for (int r = 0; r < PQntuples(fns.get()); ++r) {
    Function f;
    f.name = PQgetvalue(fns.get(), r, 0);
    f.returns_set = PQgetvalue(fns.get(), r, 1)[0] == 't';
    char typtype = PQgetvalue(fns.get(), r, 2)[0];
    std::string ret = PQgetvalue(fns.get(), r, 3);
    // void is tested first. A composite type or "record" means Composite; anything else is Scalar.
    f.shape = ret == "void" ? ReturnShape::Void
              : (typtype == 'c' || ret == "record") ? ReturnShape::Composite
                                                    : ReturnShape::Scalar;
    int nargs = std::stoi(PQgetvalue(fns.get(), r, 4));
    int ndefaults = std::stoi(PQgetvalue(fns.get(), r, 5));
    auto names = text_array(PQgetvalue(fns.get(), r, 6));
    auto modes = text_array(PQgetvalue(fns.get(), r, 7));
    auto types = text_array(PQgetvalue(fns.get(), r, 8));
    // Input arguments are those with mode i/b/v (or all, without modes).
    std::vector<std::string> in_names;
    // proargnames can include output arguments, so filtering by mode leaves the input names in the
    // same order as proargtypes.
    for (std::size_t i = 0; i < names.size(); ++i)
      if (modes.empty() || modes[i] == "i" || modes[i] == "b" || modes[i] == "v") in_names.push_back(names[i]);
    // A function whose input type count differs from pronargs is skipped.
    if (static_cast<int>(types.size()) != nargs) continue;
    bool named = true;
    // Defaults belong to the last ndefaults inputs. With nargs 3 and ndefaults 1, only i == 2 gets
    // has_default.
    for (int i = 0; i < nargs; ++i) {
      if (i >= static_cast<int>(in_names.size()) || in_names[i].empty()) named = false;
      else f.args.push_back({in_names[i], types[i], i >= nargs - ndefaults});
    }
    // One unnamed input argument keeps the whole function out of the catalog.
    if (named) cat.functions.emplace(f.name, std::move(f));  // only callable by name
  }
  return cat;
}

std::shared_ptr<const Catalog> CatalogCache::current() const {
  std::lock_guard lock(mu_);
  // The caller gets its own reference, so the snapshot outlives a later replace.
  return cat_;
}

void CatalogCache::replace(Catalog c) {
  std::lock_guard lock(mu_);
  cat_ = std::make_shared<const Catalog>(std::move(c));
  // The steady clock keeps wall-clock changes from shifting the one-second reload window.
  loaded_ = std::chrono::steady_clock::now();
  stale_ = false;
}

bool CatalogCache::reload_due() const {
  std::lock_guard lock(mu_);
  // stale_ starts true, so the first check reports a reload is due. After that a reload is due
  // when stale_ is set or more than one second has passed since the last replace.
  return stale_ || std::chrono::steady_clock::now() - loaded_ > std::chrono::seconds(1);
}

void CatalogCache::mark_stale() {
  std::lock_guard lock(mu_);
  stale_ = true;
}

bool CatalogCache::stale() const {
  std::lock_guard lock(mu_);
  return stale_;
}

}  // namespace qbc
