#pragma once
// Lines from a port through an 8192-byte buffer, each read waiting at most
// the time-out. A second descriptor (the wake-up) ends a wait early so a
// disconnect request is noticed at once.
#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qb::serial_gps {

inline constexpr std::size_t kReadBufferBytes = 8192;

struct LineRead {
  std::string text;  // up to and including "\n" (none at the end of the stream)
};
struct ReadTimedOut {};  // also when woken; the partial line is dropped
struct EndOfStream {};
struct ReadFailed {
  std::string error;
};
using ReadOutcome = std::variant<LineRead, ReadTimedOut, EndOfStream, ReadFailed>;

inline constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

class LineReader {
 public:
  LineReader(int fd, int wake_fd, std::chrono::milliseconds timeout);
  ReadOutcome read_line();

 private:
  // Fills the buffer once; an outcome when nothing was read.
  std::optional<ReadOutcome> fill();

  int fd_;
  int wake_fd_;
  int timeout_ms_;
  std::vector<char> buf_;
  std::size_t begin_ = 0, end_ = 0;
};

}  // namespace qb::serial_gps
