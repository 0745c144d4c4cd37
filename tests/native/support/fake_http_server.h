/*
 * A test HTTP server on the loopback interface, using a port picked by the kernel. A background
 * thread accepts one connection at a time, reads the request head and any body, and records the
 * request. It then answers with the next scripted answer for that path, or with a 404. The scripts
 * and the recorded requests are shared between that thread and the test under one mutex.
 * Destruction shuts down the listening socket to unblock accept, then joins the thread.
 */
#pragma once
// A loopback HTTP/1.1 server with scripted answers per path, recording every
// request. One connection at a time, "Connection: close" on every answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qb::test {

struct FakeAnswer {
  int status = 200;
  std::string body{};
  bool send_length = true;                    // false: the body runs until the connection closes
  std::size_t cut_after = std::string::npos;  // close after this many body bytes
  std::string reason = "OK";
};

struct RecordedRequest {
  std::string method, path, content_type, body;
  // Header names are lower-cased and kept in arrival order, repeats included.
  std::vector<std::string> header_names;
};

class FakeHttpServer {
 public:
  FakeHttpServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // sin_port is left at zero, so the kernel picks a free port; getsockname reads it back.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 16);
    // The thread starts last, so fd_ and port_ are set before serve uses them.
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeHttpServer() {
    // stopping_ is set before the shutdown, so when accept fails the loop sees the flag and exits.
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Answers for `path`, used in order; the last one repeats.
  void script(const std::string& path, std::vector<FakeAnswer> answers) {
    std::lock_guard lock(mu_);
    // Replaces any earlier script for the same path.
    scripts_[path] = std::deque<FakeAnswer>(answers.begin(), answers.end());
  }

  // One answer for every request of `path`.
  void set(const std::string& path, FakeAnswer answer) { script(path, {std::move(answer)}); }

  std::vector<RecordedRequest> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

  // The paths requested so far, in order.
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    // requests() returns a copy taken under the lock, so the loop runs without holding it.
    for (const auto& r : requests()) out.push_back(r.path);
    return out;
  }

 private:
  void serve() {
    while (!stopping_) {
      const int c = ::accept(fd_, nullptr, nullptr);
      // A failed accept loops back to check stopping_.
      if (c < 0) continue;
      handle(c);
      ::close(c);
    }
  }

  static std::string lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  }

  void handle(int c) {
    std::string in;
    char buf[4096];
    std::size_t head_end;
    // Reads until the blank line that ends the head; if the client closes first, nothing is
    // recorded and nothing is answered.
    while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
    }
    RecordedRequest req;
    const std::string head = in.substr(0, head_end);
    std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    req.method = first.substr(0, first.find(' '));
    // The path lies between the first and last space of the request line: "GET /a HTTP/1.1" gives
    // "/a".
    req.path = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
    std::size_t content_length = 0;
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      std::size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      const std::string line = head.substr(pos, e - pos);
      const std::size_t colon = line.find(':');
      const std::string name = lower(line.substr(0, colon));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      req.header_names.push_back(name);
      if (name == "content-length") content_length = std::stoul(value);
      if (name == "content-type") req.content_type = value;
      pos = e + 2;
    }
    // Bytes read past the head are the start of the body.
    std::string body = in.substr(head_end + 4);
    while (body.size() < content_length) {
      const ssize_t n = ::read(c, buf, sizeof buf);
      // If the client closes early, the shorter body is recorded as it is.
      if (n <= 0) break;
      body.append(buf, static_cast<std::size_t>(n));
    }
    req.body = body;
    // This answer is used when the path has no script.
    FakeAnswer answer{.status = 404, .body = "not found", .reason = "Not Found"};
    {
      std::lock_guard lock(mu_);
      requests_.push_back(req);
      auto it = scripts_.find(req.path);
      if (it != scripts_.end() && !it->second.empty()) {
        answer = it->second.front();
        // The last answer stays in the queue, so it repeats for every later request.
        if (it->second.size() > 1) it->second.pop_front();
      }
    }
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + answer.reason +
                      "\r\nContent-Type: application/json\r\nConnection: close\r\n";
    if (answer.send_length) out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    // With cut_after at npos, the whole body is sent; a smaller value sends only that many bytes,
    // while Content-Length still gives the full size.
    out += "\r\n" + answer.body.substr(0, answer.cut_after);
    std::size_t sent = 0;
    while (sent < out.size()) {
      // MSG_NOSIGNAL turns a client that has gone into an error return instead of SIGPIPE.
      const ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mu_;
  std::map<std::string, std::deque<FakeAnswer>> scripts_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace qb::test
