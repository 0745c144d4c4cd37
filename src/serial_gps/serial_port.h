#pragma once
// Opening a serial port the way every receiver is read: the given baud
// rate, 8 data bits, no parity, 1 stop bit, no flow control, raw bytes,
// exclusive use.
#include <cstdint>
#include <string>

#include "common/result.h"

namespace qb::serial_gps {

// An open port; closes it when dropped. Reads never block (the reader
// waits with poll), so a time-out and a disconnect request are noticed.
class PortFd {
 public:
  explicit PortFd(int fd) : fd_(fd) {}
  PortFd(PortFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  PortFd& operator=(PortFd&&) = delete;
  PortFd(const PortFd&) = delete;
  ~PortFd();
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The error is the system's text, for example "No such file or directory".
Result<PortFd> open_serial_port(const std::string& path, std::uint32_t baud);

}  // namespace qb::serial_gps
