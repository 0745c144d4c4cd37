#pragma once
// The HTTP server of quenbrook-cloud: cpp-httplib's, except that request
// lines up to kMaxRequestLine are served. The system's library refuses
// lines over 8 KiB (414), while the hosted service takes longer ones, and
// pages sized their reads for that.
#include <httplib.h>

#include <cstddef>
#include <optional>
#include <string>

namespace qbc {

constexpr std::size_t kMaxRequestLine = 32 * 1024;

// A request line longer than the library takes, split so that the library
// can read it: the line it is handed, and the target to restore.
struct LongRequestLine {
  std::string short_line;  // "METHOD <placeholder> VERSION\r\n"
  std::string target;
};

// `line` is one request line with its line end; nullopt when it can be
// handed on as it is (short enough, or not in three parts).
std::optional<LongRequestLine> shorten_request_line(const std::string& line);

// Puts the long target back into a request parsed from the short line.
void restore_target(httplib::Request& req, const std::string& target);

class Server : public httplib::Server {
 private:
  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace qbc
