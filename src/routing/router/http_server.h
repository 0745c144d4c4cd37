#pragma once
// A small HTTP/1.1 server for GET-style services: keep-alive, one thread per
// connection, request heads up to kMaxHeadBytes (long OSRM coordinate lists
// travel in the request line, past the 8 KiB many servers allow).
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace qb::routing {

inline constexpr std::size_t kMaxHeadBytes = 1 << 20;

struct HttpRequest {
  std::string method, target;
  int minor_version = 1;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::optional<std::string> header(std::string_view lower_name) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The request line and header fields, without the blank line; nothing when malformed.
std::optional<HttpRequest> parse_request_head(std::string_view head);

// Status line and header fields up to the blank line; the body follows as it is.
std::string response_head(const HttpResponse& r, bool keep_alive);

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class HttpServer {
 public:
  explicit HttpServer(HttpHandler handler, std::size_t max_connections = 256)
      : handler_(std::move(handler)), max_connections_(max_connections) {}
  ~HttpServer();

  // Binds and listens; answers the bound port (useful with port 0).
  Result<int> listen(const std::string& address, int port);
  // Accepts until stop(); then waits briefly for open connections to finish.
  void serve();
  void stop();

 private:
  void connection(int fd);

  HttpHandler handler_;
  std::size_t max_connections_;
  int listen_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> open_{0};
};

}  // namespace qb::routing
