#include "serial_gps/serial_port.h"

// termios2 sets any baud rate, not only the B* constants; it lives in the
// kernel's header, which cannot be mixed with <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qb::serial_gps {

PortFd::~PortFd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

Failure system_error(int err) { return Failure{std::strerror(err)}; }

// Raw 8N1 without flow control: no echo, no line editing, no character
// translation, so NMEA bytes arrive exactly as sent.
void make_raw_8n1(termios2& t, std::uint32_t baud) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD);
  t.c_cflag |= CS8 | CLOCAL | CREAD | BOTHER;
  t.c_ispeed = baud;
  t.c_ospeed = baud;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
}

}  // namespace

Result<PortFd> open_serial_port(const std::string& path, std::uint32_t baud) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return system_error(errno);
  PortFd port(fd);
  // A second open of a port in exclusive mode fails with EBUSY.
  if (::ioctl(fd, TIOCEXCL) != 0) return system_error(errno);
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return system_error(errno);
  make_raw_8n1(t, baud);
  if (::ioctl(fd, TCSETS2, &t) != 0) return system_error(errno);
  return port;
}

}  // namespace qb::serial_gps
