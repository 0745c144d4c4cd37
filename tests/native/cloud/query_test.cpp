/*
 * Tests the translation of PostgREST-style query parameters into SQL. parse_query splits select,
 * filters, order, limit and offset, and raises ApiError PGRST100 on malformed input. where_sql,
 * order_sql and select_sql then check columns against a Table and emit quoted identifiers, with
 * each value passed through Binds as a numbered placeholder. conflict_target and Catalog::function
 * match upsert targets to unique keys and function calls to their named arguments.
 */
#include "api_error.h"
#include "query.h"

#include <gtest/gtest.h>

using namespace qbc;

namespace {

// The table's only unique key, which is also its primary key, lists route_number before team_id,
// and conflict_target answers in that order.
Table routes() {
  Table t;
  t.name = "map_routes";
  t.columns = {{"team_id", "uuid"}, {"route_number", "integer"}, {"name", "text"}, {"weekdays", "text[]"}};
  t.unique_keys = {{"route_number", "team_id"}};
  t.primary_key = {"route_number", "team_id"};
  return t;
}

// Returns the code of an ApiError thrown by f, or "none" when f returns normally; any other
// exception passes through.
std::string error_code(const auto& f) {
  try {
    f();
  } catch (const ApiError& e) {
    return e.code;
  }
  return "none";
}

}  // namespace

TEST(CloudQuery, ParsesWhatSupabaseJsSends) {
  // The in-list mixes bare items with double-quoted ones that may hold commas and
  // backslash-escaped quotes.
  auto q = parse_query({{"select", "route_number,\"name\""},
                        {"name", "in.(a,\"b,c\",\"d\\\"e\")"},
                        {"route_number", "not.is.null"},
                        {"order", "name.desc.nullslast,route_number"},
                        {"limit", "1000"},
                        {"offset", "2000"}});
  EXPECT_EQ(q.select, (std::vector<std::string>{"route_number", "name"}));
  // Only name and route_number become filters, since select, order, limit and offset are reserved
  // keys; not.is.null sets negate and keeps "null" as the value.
  ASSERT_EQ(q.filters.size(), 2u);
  // "b,c" stays one item because its comma is inside quotes, and the backslash escape yields d"e.
  EXPECT_EQ(q.filters[0].list, (std::vector<std::string>{"a", "b,c", "d\"e"}));
  EXPECT_TRUE(q.filters[1].negate);
  EXPECT_EQ(q.filters[1].value, "null");
  ASSERT_EQ(q.order.size(), 2u);
  EXPECT_TRUE(q.order[0].descending);
  EXPECT_EQ(q.order[0].nulls_first, false);
  EXPECT_EQ(*q.limit, 1000);
  EXPECT_EQ(*q.offset, 2000);
}

TEST(CloudQuery, RefusesMalformedQueries) {
  const QueryParams bad[] = {
      {{"limit", "-1"}},          {{"limit", "1e3"}},       {{"offset", ""}},
      {{"name", "eq"}},           {{"name", "between.1"}},  {{"name", "in.1,2"}},
      {{"name", "in.(\"a)"}},     {{"name", "is.maybe"}},   {{"order", "name.sideways"}},
      {{"or", "(a.eq.1)"}},       {{"select", "a,,b"}},     {{"select", "alias:name"}},
      {{"select", "name::text"}}, {{"select", "map_users(name)"}},
  };
  // Each case holds a single parameter, and the failure message prints its value.
  for (const auto& params : bad) EXPECT_EQ(error_code([&] { parse_query(params); }), "PGRST100") << params[0].second;
}

TEST(CloudQuery, BuildsBoundParametersAndQuotedIdentifiers) {
  Table t = routes();
  Binds binds;
  // The first value reads like SQL but must arrive untouched as a bound value.
  auto q = parse_query({{"name", "eq.x' or '1'='1"}, {"weekdays", "in.(Mon,Tue)"}, {"route_number", "gte.3"}});
  std::string where = where_sql(t, q.filters, binds);
  // Each value becomes $n cast to its column's type. An in filter on the text[] column compares
  // with ANY over an array of that type, hence text[][].
  EXPECT_EQ(where, " WHERE _t.\"name\" = $1::text AND _t.\"weekdays\" = ANY($2::text[][]) AND _t.\"route_number\" >= $3::integer");
  // Binds keep values in placeholder order, and the in-list is sent as one array literal.
  EXPECT_EQ(binds.values(), (std::vector<std::string>{"x' or '1'='1", "{\"Mon\",\"Tue\"}", "3"}));
  EXPECT_EQ(quote_ident("a\"b"), "\"a\"\"b\"");
  // array_literal quotes every item, escapes quote and backslash with a backslash, and writes an
  // empty item as "".
  EXPECT_EQ(array_literal({"a\"b", "c\\d", ""}), "{\"a\\\"b\",\"c\\\\d\",\"\"}");
}

TEST(CloudQuery, UnknownColumnsNameTheSchemaCache) {
  Table t = routes();
  Binds binds;
  try {
    where_sql(t, parse_query({{"weekday", "eq.Mon"}}).filters, binds);
    FAIL();
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code, "PGRST204");
    EXPECT_EQ(e.message, "Could not find the 'weekday' column of 'map_routes' in the schema cache");
  }
  EXPECT_EQ(error_code([&] { order_sql(t, {{"nope", false, std::nullopt}}); }), "PGRST204");
  EXPECT_EQ(error_code([&] { select_sql(t, {"name", "nope"}, "_t"); }), "PGRST204");
  // A value containing a NUL byte is refused as a bad request instead of being bound.
  EXPECT_EQ(error_code([&] { Binds b; b.add(std::string("a\0b", 3)); }), "PGRST100");
}

TEST(CloudQuery, ConflictTargetMustBeAUniqueKey) {
  Table t = routes();
  EXPECT_EQ(conflict_target(t, {"route_number", "team_id"}), (std::vector<std::string>{"route_number", "team_id"}));
  // The columns may come in any order; the answer follows the key's own order.
  EXPECT_EQ(conflict_target(t, {"team_id", "route_number"}), (std::vector<std::string>{"route_number", "team_id"}));
  // Part of a key is not a key: the hosted service refuses it too.
  EXPECT_EQ(error_code([&] { conflict_target(t, {"route_number"}); }), "42P10");
  EXPECT_EQ(error_code([&] { conflict_target(t, {"name"}); }), "42P10");
  // An unknown column reports PGRST204, not 42P10.
  EXPECT_EQ(error_code([&] { conflict_target(t, {"nope"}); }), "PGRST204");
}

TEST(CloudCatalog, FunctionsAreFoundByTheirNamedArguments) {
  Catalog cat;
  // The third field of each argument marks whether it may be left out: p_password may be, p_name
  // may not.
  Function save{"team_save", {{"p_name", "text", false}, {"p_password", "text", true}}, false, ReturnShape::Composite};
  cat.functions.emplace("team_save", save);
  EXPECT_NE(cat.function("team_save", {"p_name"}), nullptr);
  EXPECT_NE(cat.function("team_save", {"p_name", "p_password"}), nullptr);
  EXPECT_EQ(cat.function("team_save", {"p_password"}), nullptr);          // a required argument missing
  EXPECT_EQ(cat.function("team_save", {"p_name", "p_other"}), nullptr);   // an argument it does not take
  EXPECT_EQ(cat.function("team_login", {}), nullptr);
}
