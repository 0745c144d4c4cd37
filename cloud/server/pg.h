#pragma once
// Database access: a fixed pool of libpq connections, and one transaction
// per request that runs as the token's role with its claims visible to SQL
// (request.jwt.claims), under a statement time limit.
#include "api_error.h"

#include <libpq-fe.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qbc {

using PgResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

class PgPool {
 public:
  PgPool(std::string conninfo, int size);
  ~PgPool();
  PgPool(const PgPool&) = delete;
  PgPool& operator=(const PgPool&) = delete;

  class Lease {
   public:
    Lease(PgPool& pool, PGconn* conn) : pool_(pool), conn_(conn) {}
    ~Lease() { pool_.give_back(conn_); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    PGconn* get() const { return conn_; }

   private:
    PgPool& pool_;
    PGconn* conn_;
  };

  // Waits for a free connection (reconnecting a broken one); throws ApiError 503.
  std::unique_ptr<Lease> acquire();

 private:
  void give_back(PGconn* conn);
  std::string conninfo_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<PGconn*> idle_;
  std::vector<PGconn*> all_;
};

struct Binary {
  std::string bytes;
};

class Transaction {
 public:
  // Begins, then takes the role and claims for the rest of the transaction.
  Transaction(PGconn* conn, const std::string& role, const std::string& claims_json, int timeout_ms);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Text parameters; throws ApiError built from the database's error.
  PgResult exec(const std::string& sql, const std::vector<std::string>& params);
  // Same, with one trailing binary parameter.
  PgResult exec(const std::string& sql, const std::vector<std::string>& params, const Binary& blob);
  void commit();

 private:
  PgResult run(const std::string& sql, const std::vector<const char*>& values, const std::vector<int>& lengths,
               const std::vector<int>& formats);
  PGconn* conn_;
  bool anonymous_;
  bool open_ = false;
};

// An ApiError carrying a failed result's SQLSTATE, message, details and hint.
ApiError database_error(const PGresult* res, PGconn* conn, bool anonymous);

}  // namespace qbc
