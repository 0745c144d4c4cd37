/*
 * Keeps a fixed set of libpq connections and hands them out one at a time under a mutex and
 * condition variable; a Lease returns its connection when destroyed. A Transaction runs on one
 * leased connection: it begins, sets the role, JWT claims and statement timeout for that
 * transaction only, binds parameters through run, and rolls back in its destructor unless commit
 * ran. Database failures become ApiError values whose HTTP status follows the SQLSTATE.
 */
#include "pg.h"

namespace qbc {

// Each connection goes into both vectors: all_ owns it for the destructor, and idle_ holds it
// while no Lease has it. A connection that failed to open is still added, and acquire resets it
// when it is handed out.
PgPool::PgPool(std::string conninfo, int size) : conninfo_(std::move(conninfo)) {
  for (int i = 0; i < size; ++i) {
    PGconn* c = PQconnectdb(conninfo_.c_str());
    all_.push_back(c);
    idle_.push_back(c);
  }
}

// Finishes every connection in all_, leased or idle, so no Lease may outlive the pool.
PgPool::~PgPool() {
  for (PGconn* c : all_) PQfinish(c);
}

std::unique_ptr<PgPool::Lease> PgPool::acquire() {
  std::unique_lock lock(mu_);
  // Blocks until give_back pushes a connection and notifies; the predicate form also absorbs
  // spurious wakeups.
  cv_.wait(lock, [&] { return !idle_.empty(); });
  PGconn* c = idle_.back();
  idle_.pop_back();
  // The lock is dropped before any reset, so a slow reconnect does not stall other callers of
  // acquire or give_back.
  lock.unlock();
  if (PQstatus(c) != CONNECTION_OK) {
    PQreset(c);
    if (PQstatus(c) != CONNECTION_OK) {
      // The broken connection goes back to idle_ so the pool keeps its size, and a later acquire
      // tries the reset again.
      give_back(c);
      throw ApiError{503, "PGRST000", "Database client error. Retrying the connection.", std::nullopt, std::nullopt};
    }
  }
  return std::make_unique<Lease>(*this, c);
}

void PgPool::give_back(PGconn* conn) {
  {
    std::lock_guard lock(mu_);
    idle_.push_back(conn);
  }
  cv_.notify_one();
}

ApiError database_error(const PGresult* res, PGconn* conn, bool anonymous) {
  // With no result, or no SQLSTATE on it, the failure is reported as a connection problem (503),
  // with libpq's last message as details.
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  if (!state) {
    return ApiError{503, "PGRST000", "Database client error. Retrying the connection.",
                    std::string(PQerrorMessage(conn)), std::nullopt};
  }
  auto field = [&](int code) -> std::optional<std::string> {
    const char* v = PQresultErrorField(res, code);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  // A missing primary message becomes an empty string, while a missing detail or hint stays
  // absent.
  return ApiError{status_for_sqlstate(state, anonymous), state, field(PG_DIAG_MESSAGE_PRIMARY).value_or(""),
                  field(PG_DIAG_MESSAGE_DETAIL), field(PG_DIAG_MESSAGE_HINT)};
}

Transaction::Transaction(PGconn* conn, const std::string& role, const std::string& claims_json, int timeout_ms)
    : conn_(conn), anonymous_(role == "anon") {
  PgResult begin(PQexec(conn_, "BEGIN"), &PQclear);
  if (PQresultStatus(begin.get()) != PGRES_COMMAND_OK) throw database_error(begin.get(), conn_, anonymous_);
  // Set before the settings query so that, once the constructor has returned, the destructor rolls
  // back.
  open_ = true;
  try {
    // The third argument true makes each setting local to this transaction, so nothing carries
    // over to the connection's next lease; the values are bound, not spliced into SQL.
    exec("SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
         "set_config('statement_timeout', $3, true)",
         {role, claims_json, std::to_string(timeout_ms)});
  } catch (...) {
    // The destructor does not run for a half-built object; never hand the
    // connection back inside a failed transaction.
    PQclear(PQexec(conn_, "ROLLBACK"));
    throw;
  }
}

Transaction::~Transaction() {
  if (open_) PQclear(PQexec(conn_, "ROLLBACK"));
}

PgResult Transaction::run(const std::string& sql, const std::vector<const char*>& values,
                          const std::vector<int>& lengths, const std::vector<int>& formats) {
  // Null types let the server infer each parameter's type from the SQL's casts; the final 0 asks
  // for text results.
  PgResult res(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                            lengths.data(), formats.data(), 0),
               &PQclear);
  auto st = PQresultStatus(res.get());
  if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) throw database_error(res.get(), conn_, anonymous_);
  return res;
}

namespace {

// Text parameters in libpq's three parallel arrays.
struct BoundParams {
  std::vector<const char*> values;
  std::vector<int> lengths, formats;

  explicit BoundParams(const std::vector<std::string>& text) {
    for (const auto& p : text) add(p.data(), p.size(), 0);
  }
  void add(const char* data, std::size_t size, int format) {
    values.push_back(data);
    // For text-format parameters libpq ignores the length and reads up to the NUL, which is why
    // Binds::add refuses NUL.
    lengths.push_back(static_cast<int>(size));
    formats.push_back(format);
  }
};

}  // namespace

PgResult Transaction::exec(const std::string& sql, const std::vector<std::string>& params) {
  BoundParams b(params);
  return run(sql, b.values, b.lengths, b.formats);
}

// The blob is appended last, so with two text parameters its placeholder is $3.
PgResult Transaction::exec(const std::string& sql, const std::vector<std::string>& params, const Binary& blob) {
  BoundParams b(params);
  b.add(blob.bytes.data(), blob.bytes.size(), 1);  // the object's bytes, sent as binary
  return run(sql, b.values, b.lengths, b.formats);
}

void Transaction::commit() {
  PgResult res(PQexec(conn_, "COMMIT"), &PQclear);
  // open_ is cleared before the status check, so a failed COMMIT is not followed by a ROLLBACK
  // from the destructor.
  open_ = false;
  if (PQresultStatus(res.get()) != PGRES_COMMAND_OK) throw database_error(res.get(), conn_, anonymous_);
}

}  // namespace qbc
