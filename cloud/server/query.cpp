/*
 * Turns the query-string pairs of a table request into a RequestQuery, and turns its parts back
 * into SQL fragments over a table aliased _t. parse_query dispatches on each key: select, order,
 * limit, offset, columns and on_conflict have their own parsers, and any other key is read as a
 * column filter of the form [not.]op.value. The SQL builders check column names against the Table
 * and quote them with quote_ident. Each value goes into a Binds, which hands back its $n
 * placeholder, so one Binds must serve one statement and its values() be passed with it.
 */
#include "query.h"

#include "api_error.h"

#include <algorithm>
#include <charconv>

namespace qbc {
namespace {

// Only a full decimal match counts: "10" gives 10, while "10a", "-1", "" or a value beyond long
// long's range are refused.
long long parse_count(const std::string& key, const std::string& v) {
  long long n = -1;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || p != v.data() + v.size() || n < 0)
    throw parse_error("\"" + key + "\" must be a whole number, 0 or more");
  return n;
}

// Returns nullptr for any other name, which parse_filter uses to reject unknown operators.
const char* comparison(const std::string& op) {
  if (op == "eq") return "=";
  if (op == "neq") return "<>";
  if (op == "gt") return ">";
  if (op == "gte") return ">=";
  if (op == "lt") return "<";
  if (op == "lte") return "<=";
  if (op == "like") return "LIKE";
  if (op == "ilike") return "ILIKE";
  return nullptr;
}

Filter parse_filter(const std::string& column, const std::string& expr) {
  Filter f;
  f.column = column;
  std::string_view rest = expr;
  // not. is stripped first, so "not.eq.5" gives negate, op eq and value 5.
  if (rest.rfind("not.", 0) == 0) {
    f.negate = true;
    rest.remove_prefix(4);
  }
  // Only the first dot splits op from value, so "eq.1.5" keeps the value "1.5".
  auto dot = rest.find('.');
  if (dot == std::string_view::npos) throw parse_error("\"" + expr + "\" is not an operator and value", column);
  f.op = std::string(rest.substr(0, dot));
  std::string_view value = rest.substr(dot + 1);
  if (f.op == "in") {
    f.list = parse_in_list(value);
  } else if (f.op == "is") {
    std::string v(value);
    // is values are lowercased here and uppercased in where_sql, so "is.Null" gives IS NULL; only
    // these four words reach SQL, where they are spliced rather than bound.
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (v != "null" && v != "true" && v != "false" && v != "unknown")
      throw parse_error("\"is\" takes null, true, false or unknown", column);
    f.value = v;
  } else if (comparison(f.op)) {
    f.value = std::string(value);
    // The * wildcard becomes %, so "like.ab*" gives the pattern ab%.
    if (f.op == "like" || f.op == "ilike") std::replace(f.value.begin(), f.value.end(), '*', '%');
  } else {
    throw parse_error("unknown operator \"" + f.op + "\"", column);
  }
  return f;
}

OrderTerm parse_order_term(std::string_view term) {
  OrderTerm o;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    auto dot = term.find('.', start);
    // When no dot remains, dot - start wraps to a huge count, which substr clamps to the rest of
    // the term.
    parts.emplace_back(term.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // parts always has at least one entry, even for an empty term, whose empty column is refused
  // below.
  o.column = parts[0];
  if (!o.column.empty() && o.column.front() == '"' && o.column.back() == '"' && o.column.size() >= 2)
    o.column = o.column.substr(1, o.column.size() - 2);
  for (std::size_t i = 1; i < parts.size(); ++i) {
    // Modifiers apply left to right, so in "name.desc.asc" the later asc wins; nulls_first stays
    // unset unless named.
    if (parts[i] == "asc") o.descending = false;
    else if (parts[i] == "desc") o.descending = true;
    else if (parts[i] == "nullsfirst") o.nulls_first = true;
    else if (parts[i] == "nullslast") o.nulls_first = false;
    else throw parse_error("unknown order modifier \"" + parts[i] + "\"", std::string(term));
  }
  if (o.column.empty()) throw parse_error("empty column in order", std::string(term));
  return o;
}

}  // namespace

// Whitespace outside quotes is dropped and quoted text is kept as written; was_quoted lets an
// explicitly quoted empty name through, while a bare empty entry such as "a,,b" is refused.
std::vector<std::string> parse_column_list(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, was_quoted = false;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // One step past the end reads as a comma, so the last name is flushed like the others and an
    // empty text is refused as an empty name.
    char c = i < text.size() ? text[i] : ',';
    if (quoted) {
      if (c == '"') quoted = false;
      else cur += c;
      continue;
    }
    if (c == '"') {
      quoted = was_quoted = true;
    } else if (c == ',') {
      if (cur.empty() && !was_quoted) throw parse_error("empty name in column list", std::string(text));
      out.push_back(cur);
      cur.clear();
      was_quoted = false;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      continue;
    } else {
      cur += c;
    }
  }
  if (quoted) throw parse_error("unclosed quote in column list", std::string(text));
  return out;
}

std::vector<std::string> parse_in_list(std::string_view text) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')')
    throw parse_error("\"in\" takes a list in parentheses", std::string(text));
  std::vector<std::string> out;
  // Items split on commas outside quotes, and inside quotes a backslash keeps the next character,
  // so (a,"b,c","d\"e") gives a, b,c and d"e.
  std::string_view inner = text.substr(1, text.size() - 2);
  // () is an empty list, whereas (,) gives two empty strings.
  if (inner.empty()) return out;
  std::string cur;
  bool quoted = false;
  for (std::size_t i = 0; i <= inner.size(); ++i) {
    char c = i < inner.size() ? inner[i] : ',';
    if (quoted) {
      if (c == '\\' && i + 1 < inner.size()) cur += inner[++i];
      else if (c == '"') quoted = false;
      else cur += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (quoted) throw parse_error("unclosed quote in list", std::string(text));
  return out;
}

RequestQuery parse_query(const QueryParams& params) {
  RequestQuery q;
  for (const auto& [key, value] : params) {
    if (key == "select") {
      auto cols = parse_column_list(value);
      // A lone * leaves select empty, which select_sql reads as all columns; otherwise every entry
      // must be a plain name, so anything with :, (, ), > or - is refused.
      if (!(cols.size() == 1 && cols[0] == "*")) {
        for (const auto& c : cols)
          if (c == "*" || c.find_first_of(":()>-") != std::string::npos)
            throw parse_error("this service selects plain columns only", c);
        q.select = std::move(cols);
      }
    } else if (key == "order") {
      std::string_view v = value;
      std::size_t start = 0;
      // Using <= keeps a trailing empty term, so "a," reaches parse_order_term with "" and is
      // refused.
      while (start <= v.size()) {
        auto comma = v.find(',', start);
        q.order.push_back(parse_order_term(v.substr(start, comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
    } else if (key == "limit") {
      q.limit = parse_count(key, value);
    } else if (key == "offset") {
      q.offset = parse_count(key, value);
    } else if (key == "columns") {
      q.columns = parse_column_list(value);
    } else if (key == "on_conflict") {
      q.on_conflict = parse_column_list(value);
    } else if (key == "or" || key == "and" || key.find('.') != std::string::npos) {
      throw parse_error("\"" + key + "\" is not supported by this service");
    } else {
      // A repeated key gives repeated filters, all joined with AND in where_sql.
      q.filters.push_back(parse_filter(key, value));
    }
  }
  return q;
}

std::string Binds::add(std::string value) {
  // NUL is refused because libpq reads text parameters up to the first NUL, which would cut the
  // value short.
  if (value.find('\0') != std::string::npos) throw parse_error("a value holds a NUL character");
  values_.push_back(std::move(value));
  // Placeholders count from 1 in the order added: the third add returns $3.
  return "$" + std::to_string(values_.size());
}

// Each embedded quote is doubled, so a"b becomes "a""b"; wrapping every name also keeps its case.
std::string quote_ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Every element is quoted with its quotes and backslashes escaped, so the word null stays text and
// an empty list gives {}.
std::string array_literal(const std::vector<std::string>& items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (char c : items[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

void check_columns(const Table& t, const std::vector<std::string>& columns) {
  for (const auto& c : columns)
    if (!t.column(c)) throw unknown_column(t.name, c);
}

std::string where_sql(const Table& t, const std::vector<Filter>& filters, Binds& binds) {
  std::string sql;
  for (const auto& f : filters) {
    const Column* col = t.column(f.column);
    if (!col) throw unknown_column(t.name, f.column);
    // The column is checked even though the value is bound, because both its name and its catalog
    // type are spliced into the SQL.
    std::string ref = "_t." + quote_ident(f.column);
    std::string cond;
    if (f.op == "is") {
      std::string v = f.value;
      std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      cond = ref + " IS " + v;
    } else if (f.op == "in") {
      // The whole list is bound as one array literal cast to the column's array type, so in.(1,2)
      // on an int4 column gives _t."c" = ANY($1::int4[]) with $1 = {"1","2"}.
      cond = ref + " = ANY(" + binds.add(array_literal(f.list)) + "::" + col->type + "[])";
    } else {
      // like and ilike compare both sides as text so they work on any column; other operators cast
      // the bound value to the column's type, so a value the type cannot parse fails in the
      // database.
      bool text_match = f.op == "like" || f.op == "ilike";
      cond = (text_match ? ref + "::text " : ref + " ") + comparison(f.op) + " " + binds.add(f.value) +
             (text_match ? "::text" : "::" + col->type);
    }
    sql += sql.empty() ? " WHERE " : " AND ";
    // Negation wraps only its own condition, and conditions are joined with AND.
    sql += f.negate ? "NOT (" + cond + ")" : cond;
  }
  return sql;
}

std::string order_sql(const Table& t, const std::vector<OrderTerm>& order) {
  std::string sql;
  for (const auto& o : order) {
    if (!t.column(o.column)) throw unknown_column(t.name, o.column);
    sql += sql.empty() ? " ORDER BY " : ", ";
    sql += "_t." + quote_ident(o.column) + (o.descending ? " DESC" : " ASC");
    // NULLS is written only when a modifier set it; otherwise the database's default for the
    // direction applies.
    if (o.nulls_first) sql += *o.nulls_first ? " NULLS FIRST" : " NULLS LAST";
  }
  return sql;
}

std::string select_sql(const Table& t, const std::vector<std::string>& select, const std::string& alias) {
  // An empty list yields alias.* without any column check.
  if (select.empty()) return alias + ".*";
  check_columns(t, select);
  std::string sql;
  for (const auto& c : select) {
    if (!sql.empty()) sql += ", ";
    sql += alias + "." + quote_ident(c);
  }
  return sql;
}

std::vector<std::string> conflict_target(const Table& t, std::vector<std::string> columns) {
  check_columns(t, columns);
  // Sorting and removing duplicates makes "b,a,a" equal [a,b], so a key matches only when its
  // unique_keys entry lists the same names in sorted order.
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  for (const auto& key : t.unique_keys)
    if (key == columns) return columns;
  // The database's error code, as the hosted service passes it on; callers
  // match on the code, not the wording.
  throw ApiError{400, "42P10", "there is no unique or exclusion constraint matching the ON CONFLICT columns",
                 std::nullopt, std::nullopt};
}

}  // namespace qbc
