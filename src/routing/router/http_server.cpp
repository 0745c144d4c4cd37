/*
 * A blocking HTTP/1.0 and HTTP/1.1 server with one thread per connection. `listen` binds an IPv4
 * address. `serve` accepts until `stop` is called, refuses connections beyond `max_connections_`
 * with 503, and hands the others to a detached thread that runs `connection` and counts itself in
 * `open_`. `connection` reads up to the blank line, parses the head, reads and drops any body,
 * passes the request to `handler_` and writes the response. It then loops while keep-alive holds.
 * `stopping_` is polled by the accept loop and by every read.
 */
#include "routing/router/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>

namespace qb::routing {

namespace {

// Idle time is counted in empty poll slices, so 25 quiet slices of 200 ms close the connection.
constexpr int kIdleTimeoutMs = 5000;
constexpr auto kHeadDeadline = std::chrono::seconds(30);  // a request trickled in byte by byte is dropped
constexpr int kPollSliceMs = 200;
// 1 MiB: a larger declared Content-Length is refused with 413 before any of the body is read.
constexpr std::size_t kMaxBodyBytes = 1 << 20;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Statuses not listed here still go out, with the phrase "Unknown".
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

// Loops over partial sends and retries EINTR. MSG_NOSIGNAL makes a closed peer return an error
// instead of raising SIGPIPE. A zero-byte send also counts as failure.
bool send_all(int fd, std::string_view data, int flags = 0) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | flags);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// Expects a lowercase name, because parse_request_head stores names lowered; with duplicate
// headers, the first one wins.
std::optional<std::string> HttpRequest::header(std::string_view lower_name) const {
  for (const auto& [k, v] : headers)
    if (k == lower_name) return v;
  return std::nullopt;
}

std::optional<HttpRequest> parse_request_head(std::string_view head) {
  // Control characters (a bare line feed above all) would let a header echoed in an answer split it.
  for (const char c : head)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n' && c != '\t') || c == 0x7f) return std::nullopt;
  // Every line feed must follow a carriage return, so bare LF line endings are rejected.
  for (std::size_t at = head.find('\n'); at != std::string_view::npos; at = head.find('\n', at + 1))
    if (at == 0 || head[at - 1] != '\r') return std::nullopt;
  HttpRequest r;
  std::size_t eol = head.find("\r\n");
  const std::string_view line = head.substr(0, eol);
  // The target lies between the first and the last space, so "GET /a b HTTP/1.1" gives the target
  // "/a b".
  const std::size_t sp1 = line.find(' ');
  const std::size_t sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  r.method = std::string(line.substr(0, sp1));
  r.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  const std::string_view version = line.substr(sp2 + 1);
  if (r.method.empty() || r.target.empty() || r.target.front() != '/') return std::nullopt;
  if (version == "HTTP/1.1") r.minor_version = 1;
  else if (version == "HTTP/1.0") r.minor_version = 0;
  else return std::nullopt;
  // Each pass takes the next CRLF-ended field, and the last field runs to the end of the head.
  // Empty fields are skipped. Names are lowered and values are trimmed of spaces and tabs.
  while (eol != std::string_view::npos) {
    const std::size_t start = eol + 2;
    eol = head.find("\r\n", start);
    const std::string_view field = head.substr(start, eol == std::string_view::npos ? std::string_view::npos : eol - start);
    if (field.empty()) continue;
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    r.headers.emplace_back(lower(field.substr(0, colon)), std::string(trim(field.substr(colon + 1))));
  }
  return r;
}

// Content-Length always states the body's size, also for a HEAD answer whose body is never sent.
std::string response_head(const HttpResponse& r, bool keep_alive) {
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
  for (const auto& [k, v] : r.headers) out += k + ": " + v + "\r\n";
  out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return out;
}

HttpServer::~HttpServer() {
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

// Port 0 lets the system choose a port. The bound port is read back with getsockname and returned.
// SO_REUSEADDR allows a restart while earlier connections on the port are still closing.
Result<int> HttpServer::listen(const std::string& address, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) return Failure{"Not an IPv4 address: " + address};
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return Failure{std::string("socket: ") + std::strerror(errno)};
  const int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return Failure{"bind " + address + ":" + std::to_string(port) + ": " + std::strerror(errno)};
  if (::listen(listen_fd_, 128) != 0) return Failure{std::string("listen: ") + std::strerror(errno)};
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  return static_cast<int>(ntohs(addr.sin_port));
}

// Shutting the listening socket down makes a blocked accept4 return, so the loop in `serve` can
// see `stopping_`.
void HttpServer::stop() {
  stopping_ = true;
  if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
}

void HttpServer::serve() {
  while (!stopping_) {
    // EINTR and ECONNABORTED are retried at once. Any other error, when the server is not
    // stopping, pauses 50 ms before accepting again.
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (stopping_) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // out of descriptors: let some close
      continue;
    }
    // `open_` is raised before the thread starts, so a burst of accepts cannot overshoot the
    // limit.
    if (open_ >= max_connections_) {
      HttpResponse busy{503, {{"Content-Type", "text/plain"}, {"Retry-After", "1"}}, "Too many connections\n"};
      send_all(fd, response_head(busy, false) + busy.body);
      ::close(fd);
      continue;
    }
    ++open_;
    // The thread owns `fd`; it closes the descriptor before lowering the count.
    std::thread([this, fd] {
      connection(fd);
      ::close(fd);
      --open_;
    }).detach();
  }
  // Connections notice the stop within one poll slice.
  for (int i = 0; i < 50 && open_ > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void HttpServer::connection(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string buffer;
  char chunk[16384];
  // Reads more bytes; false on close, error, idle time-out or stop.
  auto request_start = std::chrono::steady_clock::now();
  // Returns after a single successful recv. The 30 s deadline runs from `request_start`, which is
  // reset for each request, while the idle count restarts on every call.
  auto fill = [&]() {
    int idle = 0;
    while (!stopping_ && std::chrono::steady_clock::now() - request_start < kHeadDeadline) {
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, kPollSliceMs);
      // An EINTR from poll counts as an empty slice.
      if (ready < 0 && errno != EINTR) return false;
      if (ready <= 0) {
        if ((idle += kPollSliceMs) >= kIdleTimeoutMs) return false;
        continue;
      }
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    return false;
  };
  auto refuse = [&](int status, const char* text) {
    HttpResponse r{status, {{"Content-Type", "text/plain"}}, text};
    send_all(fd, response_head(r, false) + r.body);
  };

  while (true) {
    request_start = std::chrono::steady_clock::now();
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      // The limit is checked before each read, so the buffer can pass kMaxHeadBytes by up to one
      // chunk before the request is refused.
      if (buffer.size() > kMaxHeadBytes) return refuse(431, "Request head too large\n");
      if (!fill()) return;
    }
    auto request = parse_request_head(std::string_view(buffer).substr(0, end));
    if (!request) return refuse(400, "Malformed request\n");
    std::size_t body = 0;
    if (auto length = request->header("content-length")) {
      // from_chars into an unsigned type accepts digits only: a sign, a blank or trailing text
      // makes the request a 400.
      auto [p, ec] = std::from_chars(length->data(), length->data() + length->size(), body);
      if (ec != std::errc() || p != length->data() + length->size()) return refuse(400, "Bad Content-Length\n");
      if (body > kMaxBodyBytes) return refuse(413, "Body too large\n");
    }
    // Any Transfer-Encoding header is refused, whatever its value.
    if (request->header("transfer-encoding")) return refuse(400, "Chunked bodies are not accepted\n");
    // Bodies mean nothing to these services; they are read and dropped.
    while (buffer.size() < end + 4 + body)
      if (!fill()) return;
    // Only this request's bytes are erased; bytes of a pipelined next request stay in the buffer
    // for the next pass.
    buffer.erase(0, end + 4 + body);

    const auto connection_header = lower(request->header("connection").value_or(""));
    // HTTP/1.1 keeps the connection unless the client sends "close", and HTTP/1.0 keeps it only
    // for "keep-alive". Once the server is stopping, every answer closes the connection.
    const bool keep_alive = !stopping_ && (request->minor_version == 1 ? connection_header != "close"
                                                                      : connection_header == "keep-alive");
    const HttpResponse response = handler_(*request);
    // The head is held back (MSG_MORE) to leave in one packet with the body's start.
    const bool has_body = request->method != "HEAD" && !response.body.empty();
    // A HEAD answer sends only the head, with the full Content-Length, and no MSG_MORE.
    if (!send_all(fd, response_head(response, keep_alive), has_body ? MSG_MORE : 0)) return;
    if (has_body && !send_all(fd, response.body)) return;
    if (!keep_alive) return;
  }
}

}  // namespace qb::routing
