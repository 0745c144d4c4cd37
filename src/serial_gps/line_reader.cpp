/*
 * Splits the byte stream of a port into lines. read_line takes bytes from the buffer window
 * [begin_, end_) up to each newline, and calls fill only when that window is empty. fill waits in
 * poll on both the port and the wake-up descriptor, so a wait ends on data, on the time-out or on
 * a wake-up. Bytes left after a newline stay in the buffer for the next call.
 */
#include "serial_gps/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "common/utf8.h"

namespace qb::serial_gps {

LineReader::LineReader(int fd, int wake_fd, std::chrono::milliseconds timeout)
    : fd_(fd), wake_fd_(wake_fd), timeout_ms_(static_cast<int>(timeout.count())), buf_(kReadBufferBytes) {}

std::optional<ReadOutcome> LineReader::fill() {
  while (true) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout_ms_);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return ReadFailed{std::strerror(errno)};
    }
    if (ready == 0) return ReadTimedOut{};
    // The wake-up is checked before the port, so it wins even when data is also ready; reading its
    // 8 bytes drains it, so the next poll waits again.
    if (fds[1].revents != 0) {
      std::uint64_t count;
      (void)!::read(wake_fd_, &count, sizeof count);
      return ReadTimedOut{};
    }
    const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return ReadFailed{std::strerror(errno)};
    }
    if (n == 0) return EndOfStream{};
    begin_ = 0;
    end_ = static_cast<std::size_t>(n);
    return std::nullopt;
  }
}

ReadOutcome LineReader::read_line() {
  std::string line;
  while (true) {
    if (begin_ == end_) {
      if (auto outcome = fill()) {
        // The end of the stream after part of a line still gives that part.
        if (std::holds_alternative<EndOfStream>(*outcome) && !line.empty()) break;
        return *std::move(outcome);
      }
    }
    const char* start = buf_.data() + begin_;
    const auto* nl = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    // With a newline the take includes it: a window "AB\nC" takes 3 bytes and leaves "C". Without
    // a newline the whole window is appended and the loop refills.
    const std::size_t take = nl ? static_cast<std::size_t>(nl - start) + 1 : end_ - begin_;
    line.append(start, take);
    begin_ += take;
    if (nl) break;
  }
  // The check runs on the whole line, so a multi-byte character split across two fills is still
  // judged as one.
  if (!is_valid_utf8(line)) return ReadFailed{kNotUtf8};
  return LineRead{std::move(line)};
}

}  // namespace qb::serial_gps
