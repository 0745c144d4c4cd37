/*
 * Serves the storage endpoints over PostgreSQL. Uploads run in a transaction under the caller's
 * role and claims, so row-level security on qb_storage.objects decides each write. Public reads
 * run as anon and join on the bucket's public flag. The free helpers check object names and turn
 * cache-control values into one form. Every failure is answered in the shape storage_error builds,
 * with PostgreSQL error codes mapped to HTTP statuses.
 */
#include "storage.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qbc {

ApiReply storage_error(int status, const std::string& error, const std::string& message) {
  ApiReply r;
  r.status = status;
  // statusCode is sent as a string, not a JSON number: 404 becomes "404".
  r.body = nlohmann::json{{"statusCode", std::to_string(status)}, {"error", error}, {"message", message}}.dump();
  return r;
}

std::string clean_object_name(const std::string& path) {
  // Paths longer than 512 bytes are refused outright.
  if (path.empty() || path.size() > 512) return {};
  std::size_t start = 0;
  // Walks the path segment by segment, and each segment must be non-empty and not a dot name. So
  // "a/b.jpg" passes, while "/a", "a//b", "a/" and "a/../b" are refused. The loop leaves only
  // through the break after the last segment or through a return.
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    std::string seg = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (seg.empty() || seg == "." || seg == "..") return {};
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // Control bytes, DEL and backslash are refused. Bytes of 0x80 and above pass, so UTF-8 names are
  // kept.
  bool printable = std::all_of(path.begin(), path.end(), [](unsigned char c) { return c >= 0x20 && c != 0x7f && c != '\\'; });
  return printable ? path : std::string{};
}

std::string cache_control_value(const std::string& given) {
  // Accepts only a bare digit count, or "max-age=" followed by at least one digit. "60" gives
  // "max-age=60" and "max-age=60" is kept. "", "public" and "max-age=" all fall back to one hour.
  if (!given.empty() && std::all_of(given.begin(), given.end(), [](unsigned char c) { return std::isdigit(c); }))
    return "max-age=" + given;
  if (given.rfind("max-age=", 0) == 0 && given.size() > 8 &&
      std::all_of(given.begin() + 8, given.end(), [](unsigned char c) { return std::isdigit(c); }))
    return given;
  return "max-age=3600";
}

ApiReply Storage::upload(const StoredObject& o, bool upsert, const std::string& role, const std::string& claims) {
  std::string sql =
      "INSERT INTO qb_storage.objects AS o (bucket_id, name, content_type, cache_control, data) "
      "VALUES ($1, $2, $3, $4, $5::bytea)";
  // With upsert, an existing (bucket_id, name) row is replaced in place and its updated_at
  // refreshed. Without it, a second upload of the same name fails with 23505.
  if (upsert)
    sql += " ON CONFLICT (bucket_id, name) DO UPDATE SET content_type = excluded.content_type, "
           "cache_control = excluded.cache_control, data = excluded.data, updated_at = now()";
  try {
    auto lease = pool_.acquire();
    Transaction tx(lease->get(), role, claims, timeout_ms_);
    // The bucket is looked up first, in the same transaction, so a missing bucket answers 404
    // before any insert is tried.
    auto known = tx.exec("SELECT 1 FROM qb_storage.buckets WHERE id = $1", {o.bucket});
    if (PQntuples(known.get()) == 0) return storage_error(404, "Bucket not found", "Bucket not found");
    // The object bytes are passed separately as Binary, not among the four text binds.
    tx.exec(sql, {o.bucket, o.name, o.content_type, o.cache_control}, Binary{o.data});
    tx.commit();
  } catch (const ApiError& e) {
    // These are PostgreSQL codes: 23505 is a unique violation (the name exists and upsert is off),
    // 42501 is a row-level security refusal, and 23503 is a foreign-key miss. Any other error
    // keeps a 5xx status and otherwise becomes 400.
    if (e.code == "23505") return storage_error(409, "Duplicate", "The resource already exists");
    if (e.code == "42501") return storage_error(403, "Unauthorized", "new row violates row-level security policy");
    if (e.code == "23503") return storage_error(404, "Bucket not found", "Bucket not found");
    return storage_error(e.status >= 500 ? e.status : 400, "Error", e.message);
  }
  ApiReply r;
  // Success answers 200 with Key as bucket/name, e.g. {"Key":"avatars/a/b.png"}.
  r.body = nlohmann::json{{"Key", o.bucket + "/" + o.name}}.dump();
  return r;
}

ApiReply Storage::read_public(const std::string& bucket, const std::string& name, bool with_body) {
  try {
    auto lease = pool_.acquire();
    // Reads always run as anon, whoever the caller is. The join on b.public makes objects in
    // private buckets answer 404, the same as absent ones.
    Transaction tx(lease->get(), "anon", "{\"role\":\"anon\"}", timeout_ms_);
    auto r = tx.exec(
        "SELECT o.content_type, coalesce(o.cache_control, 'max-age=3600'), o.data FROM qb_storage.objects o "
        "JOIN qb_storage.buckets b ON b.id = o.bucket_id AND b.public WHERE o.bucket_id = $1 AND o.name = $2",
        {bucket, name});
    tx.commit();
    if (PQntuples(r.get()) == 0) return storage_error(404, "not_found", "Object not found");
    ApiReply reply;
    reply.content_type = PQgetvalue(r.get(), 0, 0);
    // Sends the stored cache_control, or max-age=3600 when the column is null, which is the same
    // default cache_control_value uses.
    reply.headers.emplace_back("Cache-Control", PQgetvalue(r.get(), 0, 1));
    if (with_body) {
      size_t n = 0;
      // The data column arrives in text form, so PQunescapeBytea turns it back into raw bytes, and
      // that copy must be released with PQfreemem. If unescaping fails, the body stays empty.
      unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(r.get(), 0, 2)), &n);
      if (raw) {
        reply.body.assign(reinterpret_cast<char*>(raw), n);
        PQfreemem(raw);
      }
    }
    return reply;
  } catch (const ApiError& e) {
    return storage_error(e.status, "Error", e.message);
  }
}

}  // namespace qbc
