#pragma once
// A small blocking HTTP client (libcurl) for form posts.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qb::routing {

struct HttpReply {
  long status = 0;
  std::string body;
  std::string read_error;  // set when the body broke off after the status arrived
};

class HttpClient {
 public:
  // `timeout` bounds each request from connecting to the last body byte.
  static Result<HttpClient> create(std::chrono::milliseconds timeout);

  // POST `field`=`value` as application/x-www-form-urlencoded. Fails only
  // when no status arrived (connection, TLS, timeout); any status is a reply.
  Result<HttpReply> post_form(const std::string& url, std::string_view field, std::string_view value);

 private:
  struct Handle;
  explicit HttpClient(std::shared_ptr<Handle> h) : handle_(std::move(h)) {}
  std::shared_ptr<Handle> handle_;
};

}  // namespace qb::routing
