#pragma once
// /storage/v1: object upload (create or, with x-upsert, replace) and public
// reads, as Supabase Storage answers storage-js. Objects live in
// qb_storage.objects, whose row-level security decides who may write.
#include "pg.h"
#include "rest.h"

#include <string>

namespace qbc {

struct StoredObject {
  std::string bucket;
  std::string name;
  std::string content_type;
  std::string cache_control;  // "max-age=N"
  std::string data;
};

// Storage errors have their own shape: {statusCode, error, message}.
ApiReply storage_error(int status, const std::string& error, const std::string& message);

// The object path of a request ("folder/name.jpg"): no empty, "." or ".."
// segments, printable characters only. Empty when not acceptable.
std::string clean_object_name(const std::string& path);
// "31536000" and "max-age=31536000" both mean max-age=31536000.
std::string cache_control_value(const std::string& given);

class Storage {
 public:
  Storage(PgPool& pool, int timeout_ms) : pool_(pool), timeout_ms_(timeout_ms) {}
  ApiReply upload(const StoredObject& object, bool upsert, const std::string& role, const std::string& claims);
  ApiReply read_public(const std::string& bucket, const std::string& name, bool with_body);

 private:
  PgPool& pool_;
  int timeout_ms_;
};

}  // namespace qbc
