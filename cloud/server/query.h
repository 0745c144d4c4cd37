#pragma once
// The PostgREST query-string subset supabase-js sends, parsed into values,
// and the SQL fragments built from them. Identifiers are checked against the
// catalog and quoted; every value travels as a bound parameter.
#include "catalog.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qbc {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

struct Filter {
  std::string column;
  std::string op;  // eq neq gt gte lt lte like ilike in is
  bool negate = false;
  std::string value;              // all but `in`
  std::vector<std::string> list;  // `in`
};

struct OrderTerm {
  std::string column;
  bool descending = false;
  std::optional<bool> nulls_first;
};

struct RequestQuery {
  std::vector<std::string> select;  // empty = all columns
  std::vector<Filter> filters;
  std::vector<OrderTerm> order;
  std::optional<long long> limit;
  std::optional<long long> offset;
  std::vector<std::string> columns;      // `columns` of an insert
  std::vector<std::string> on_conflict;  // `on_conflict` of an upsert
};

// Throws ApiError (PGRST100) on a malformed query.
RequestQuery parse_query(const QueryParams& params);
std::vector<std::string> parse_column_list(std::string_view text);
std::vector<std::string> parse_in_list(std::string_view text);

// Bound parameters of one statement, in text form ($1, $2, …).
class Binds {
 public:
  std::string add(std::string value);
  const std::vector<std::string>& values() const { return values_; }

 private:
  std::vector<std::string> values_;
};

std::string quote_ident(std::string_view name);
std::string array_literal(const std::vector<std::string>& items);

// Fragments over the table aliased as _t; they throw ApiError for a column
// the table does not have.
std::string where_sql(const Table& t, const std::vector<Filter>& filters, Binds& binds);
std::string order_sql(const Table& t, const std::vector<OrderTerm>& order);
// Columns of the answer over `alias` ("_t.*" for all).
std::string select_sql(const Table& t, const std::vector<std::string>& select, const std::string& alias);
void check_columns(const Table& t, const std::vector<std::string>& columns);
// The unique key an upsert's conflict columns name, in any order; columns
// that form no unique key are refused (42P10), never widened to one.
std::vector<std::string> conflict_target(const Table& t, std::vector<std::string> columns);

}  // namespace qbc
