#pragma once
// What the exposed schema holds: tables and views with their columns and
// unique keys, and functions with their named arguments. Every identifier a
// request names is checked here before it reaches SQL.
#include <libpq-fe.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qbc {

struct Column {
  std::string name;
  std::string type;  // format_type() text, usable in a cast
};

struct Table {
  std::string name;
  std::vector<Column> columns;
  std::vector<std::vector<std::string>> unique_keys;  // each sorted by name
  std::vector<std::string> primary_key;               // sorted by name; empty for views
  const Column* column(const std::string& name) const;
};

struct FunctionArg {
  std::string name;
  std::string type;
  bool has_default = false;
};

enum class ReturnShape { Scalar, Composite, Void };

struct Function {
  std::string name;
  std::vector<FunctionArg> args;
  bool returns_set = false;
  ReturnShape shape = ReturnShape::Scalar;
};

struct Catalog {
  std::map<std::string, Table> tables;
  std::multimap<std::string, Function> functions;

  const Table* table(const std::string& name) const;
  // The overload whose named arguments cover `given` and whose arguments
  // without defaults are all given.
  const Function* function(const std::string& name, const std::vector<std::string>& given) const;
};

// Reads the catalog of `schema` over `conn`; empty optional with `error` set on failure.
std::optional<Catalog> load_catalog(PGconn* conn, const std::string& schema, std::string& error);

// The current catalog, shared by all requests, reloaded when a request names
// something it does not know (at most once per second) or after the
// database reports an unknown object.
class CatalogCache {
 public:
  std::shared_ptr<const Catalog> current() const;
  void replace(Catalog c);
  bool reload_due() const;  // a miss may trigger a reload now
  void mark_stale();
  bool stale() const;

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const Catalog> cat_ = std::make_shared<Catalog>();
  std::chrono::steady_clock::time_point loaded_{};
  bool stale_ = true;
};

}  // namespace qbc
