/*
 * Replaces cpp-httplib's per-connection loop so that request lines longer than the library accepts
 * are still served, and strips brotli from Accept-Encoding. For each keep-alive request,
 * ConnectionStream reads ahead until it holds the whole request line. shorten_request_line then
 * swaps an over-long target for a short placeholder inside those buffered bytes. The library
 * parses the rest as usual, and a callback run before routing puts back the real target and the
 * filtered header. Buffered bytes must be handed out through read before the socket is polled, so
 * the readiness checks consult the buffer first.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstring>

namespace qbc {
namespace {

// What the library takes on its own (it refuses lines over 8192 bytes).
constexpr std::size_t kLibraryLine = 8000;
// This path is what the library parses in place of a long target; restore_target overwrites
// everything derived from it.
constexpr const char* kPlaceholder = "/.qbc-long-target";

// Converts the timeout to milliseconds (sec 10, usec 0 gives 10000) and retries when poll is
// interrupted. It is true only when the socket became ready, and false on timeout or error.
bool wait_for(socket_t sock, short events, time_t sec, time_t usec) {
  pollfd p{sock, events, 0};
  auto ms = static_cast<int>(sec * 1000 + usec / 1000);
  int r;
  do r = ::poll(&p, 1, ms);
  while (r < 0 && errno == EINTR);
  return r > 0;
}

// For families other than IPv4 and IPv6, ip ends up empty and port is left unchanged.
void address_of(const sockaddr_storage& a, std::string& ip, int& port) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    inet_ntop(AF_INET, &v4.sin_addr, buf, sizeof buf);
    port = ntohs(v4.sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    inet_ntop(AF_INET6, &v6.sin6_addr, buf, sizeof buf);
    port = ntohs(v6.sin6_port);
  }
  ip = buf;
}

// One connection's socket with the timeouts the library would use, and
// bytes already received but not yet handed to the library.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(socket_t sock, time_t read_sec, time_t read_usec, time_t write_sec, time_t write_usec)
      : sock_(sock), read_sec_(read_sec), read_usec_(read_usec), write_sec_(write_sec), write_usec_(write_usec) {}

  // Bytes already buffered count as readable without touching the socket.
  bool is_readable() const override { return pos_ < pending_.size() || wait_for(sock_, POLLIN, read_sec_, read_usec_); }
  bool is_writable() const override { return wait_for(sock_, POLLOUT, write_sec_, write_usec_); }

  ssize_t read(char* ptr, std::size_t size) override {
    if (pos_ < pending_.size()) {
      std::size_t n = std::min(size, pending_.size() - pos_);
      std::memcpy(ptr, pending_.data() + pos_, n);
      pos_ += n;
      // Once everything buffered has been handed out, the buffer is reset, so later searches start
      // at offset 0.
      if (pos_ == pending_.size()) pending_.clear(), pos_ = 0;
      return static_cast<ssize_t>(n);
    }
    // A timeout is reported as -1, the same failure value the library sees from a dead socket.
    if (!wait_for(sock_, POLLIN, read_sec_, read_usec_)) return -1;
    return receive(ptr, size);
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE.
    do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&a), &len) == 0) address_of(a, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&a), &len) == 0) address_of(a, ip, port);
  }
  socket_t socket() const override { return sock_; }

  // Waits for the next request as the library does between keep-alive
  // requests: up to `sec` seconds, giving up when the server stops.
  bool wait_for_request(time_t sec, const std::atomic<socket_t>& server) const {
    // Buffered bytes mean the next request has already started arriving.
    if (pos_ < pending_.size()) return true;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(sec);
    // Polls in 100 ms slices, so a server stop, which invalidates the listening socket, ends the
    // wait within about that time.
    while (server != INVALID_SOCKET) {
      if (wait_for(sock_, POLLIN, 0, 100000)) return true;
      if (std::chrono::steady_clock::now() > until) return false;
    }
    return false;
  }

  // Receives until the pending bytes hold a whole line (up to `max`
  // bytes); the line with its end, or nullopt.
  std::optional<std::string> peek_line(std::size_t max) {
    for (;;) {
      auto end = pending_.find('\n', pos_);
      if (end != std::string::npos) return pending_.substr(pos_, end + 1 - pos_);
      // Gives up when max bytes have arrived without a newline, or when a read times out. The
      // bytes stay buffered, so the library then reads them and answers as it would.
      if (pending_.size() - pos_ >= max || !wait_for(sock_, POLLIN, read_sec_, read_usec_)) return std::nullopt;
      char buf[4096];
      ssize_t n = receive(buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }

  // length must cover the whole line including its line end, as returned by peek_line.
  void replace_line(std::size_t length, const std::string& with) { pending_.replace(pos_, length, with); }

 private:
  ssize_t receive(char* ptr, std::size_t size) {
    ssize_t n;
    do n = ::recv(sock_, ptr, size, 0);
    while (n < 0 && errno == EINTR);
    return n;
  }

  socket_t sock_;
  time_t read_sec_, read_usec_, write_sec_, write_usec_;
  std::string pending_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<LongRequestLine> shorten_request_line(const std::string& line) {
  // Lines of up to 8000 bytes pass through untouched.
  if (line.size() <= kLibraryLine) return std::nullopt;
  auto first = line.find(' ');
  auto last = line.rfind(' ');
  // A request line needs two distinct spaces, around the target.
  if (first == std::string::npos || last == first) return std::nullopt;
  std::string target = line.substr(first + 1, last - first - 1);
  // The library refuses a target with a second '?'; leave that to it.
  if (target.empty() || target[0] != '/' || std::count(target.begin(), target.end(), '?') > 1) return std::nullopt;
  // The method and its space are kept, then the placeholder, then everything from the last space
  // on, which is the version and line end. "GET /rest/v1/t?select=… HTTP/1.1\r\n" becomes "GET
  // /.qbc-long-target HTTP/1.1\r\n".
  return LongRequestLine{line.substr(0, first + 1) + kPlaceholder + line.substr(last), std::move(target)};
}

void restore_target(httplib::Request& req, const std::string& target) {
  auto q = target.find('?');
  req.target = target;
  // Only the part before '?' is URL-decoded into the path. The query is reparsed into params after
  // clearing what was parsed from the placeholder.
  req.path = httplib::detail::decode_url(target.substr(0, q), false);
  req.params.clear();
  if (q != std::string::npos && q + 1 < target.size())
    httplib::detail::parse_query_text(target.substr(q + 1), req.params);
}

std::string accept_encoding_without_brotli(const std::string& value) {
  std::string kept;
  std::size_t start = 0;
  // Using <= handles an element after a final comma. start reaches size + 1 after the last
  // element.
  while (start <= value.size()) {
    auto end = value.find(',', start);
    if (end == std::string::npos) end = value.size();
    std::string coding = value.substr(start, end - start);
    auto first = coding.find_first_not_of(" \t");
    auto last = coding.find_last_not_of(" \t");
    coding = first == std::string::npos ? "" : coding.substr(first, last - first + 1);
    std::string name = coding.substr(0, coding.find(';'));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    // "gzip, br;q=1, deflate" yields "gzip, deflate". Only the name before ';' is tested, and
    // blank elements are dropped.
    if (!coding.empty() && name.find("br") == std::string::npos) kept += (kept.empty() ? "" : ", ") + coding;
    start = end + 1;
  }
  return kept;
}

bool Server::process_and_close_socket(socket_t sock) {
  ConnectionStream strm(sock, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_, write_timeout_usec_);
  bool ret = false;
  // Serves up to keep_alive_max_count requests on one connection, and stops early once the
  // server's listening socket is gone.
  for (auto left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    if (!strm.wait_for_request(keep_alive_timeout_sec_, svr_sock_)) break;
    std::optional<std::string> target;
    if (auto line = strm.peek_line(kMaxRequestLine)) {
      if (auto shorter = shorten_request_line(*line)) {
        // The buffered line is rewritten before the library reads any of it.
        strm.replace_line(line->size(), shorter->short_line);
        target = std::move(shorter->target);
      }
    }
    bool closed = false;
    // left == 1 tells the library this is the last request it may keep alive for. The callback
    // runs after parsing and before routing.
    ret = process_request(strm, left == 1, closed, [&](httplib::Request& req) {
      if (target) restore_target(req, *target);
      if (req.has_header("Accept-Encoding")) {
        auto accepted = accept_encoding_without_brotli(req.get_header_value("Accept-Encoding"));
        // The header is erased and only re-added when something remains, so an all-brotli value
        // leaves no Accept-Encoding at all.
        req.headers.erase("Accept-Encoding");
        if (!accepted.empty()) req.headers.emplace("Accept-Encoding", accepted);
      }
    });
    if (!ret || closed) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  httplib::detail::close_socket(sock);
  return ret;
}

}  // namespace qbc
