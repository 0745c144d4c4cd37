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

// An Accept-Encoding value without brotli. The library compresses every
// answer a client takes brotli for at brotli's slowest quality, which holds
// a 1 MB script for many seconds; gzip costs milliseconds. The library
// picks brotli for any coding whose name contains "br", so every such coding
// goes. Empty when nothing is left.
std::string accept_encoding_without_brotli(const std::string& value);

class Server : public httplib::Server {
 private:
  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace qbc
