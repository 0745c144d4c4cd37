/*
 * Runs at most one serial GPS reader thread at a time and coordinates it through the connection
 * number in active_. connect opens the port and an eventfd, stores a fresh connection number and
 * starts run_reader. The reader decodes lines into position events until its number is no longer
 * current or the stream ends or fails. disconnect clears the number and signals the eventfd, so
 * the reader's poll returns at once. Before each new connection and on destruction, the previous
 * thread is joined and its eventfd closed, so an old reader's events come before a new one's.
 */
#include "serial_gps/serial_gps.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <system_error>

#include "serial_gps/line_reader.h"
#include "serial_gps/nmea.h"
#include "serial_gps/serial_port.h"

namespace qb::serial_gps {

namespace {

// The port is moved in, so the reader thread alone closes it. active and events are borrowed from
// the SerialGps, which joins the thread before they go away.
struct ReaderArgs {
  PortFd port;
  std::string name;
  std::uint64_t connection;
  int wake_fd;
  std::atomic<std::uint64_t>* active;
  bridge::EventSink* events;
};

void run_reader(ReaderArgs r) {
  spdlog::info("serial_gps: reader thread started for {}", r.name);
  LineReader lines(r.port.fd(), r.wake_fd, kReadTimeout);
  NmeaDecoder decoder;
  // The flag is checked between lines; a time-out or a wake-up returns here to check it again.
  while (r.active->load(std::memory_order_acquire) == r.connection) {
    ReadOutcome outcome = lines.read_line();
    if (std::holds_alternative<ReadTimedOut>(outcome)) continue;
    if (auto* failed = std::get_if<ReadFailed>(&outcome)) {
      spdlog::warn("serial_gps: read error on {}: {}", r.name, failed->error);
      break;
    }
    if (std::holds_alternative<EndOfStream>(outcome)) {
      spdlog::warn("serial_gps: EOF on {}", r.name);
      break;
    }
    if (auto fix = decoder.decode_line(std::get<LineRead>(outcome).text)) {
      r.events->emit(kPositionEvent, to_json(fix->position));
      if (fix->log_line) spdlog::info("{}", *fix->log_line);
    }
  }
  spdlog::info("serial_gps: reader thread exiting for {} (total RMC: {})", r.name, decoder.fix_count());
  std::uint64_t mine = r.connection;
  // Clears the flag only if it still holds this reader's number. After a read error or end of
  // stream, this marks the connection inactive, so a later connect is accepted.
  r.active->compare_exchange_strong(mine, 0, std::memory_order_acq_rel);
  // Sent after the flag is cleared, so a connect made in response to this event is not rejected as
  // already connected.
  r.events->emit(kDisconnectedEvent, nullptr);
  // The port closes when `r` goes out of scope.
}

}  // namespace

SerialGps::~SerialGps() {
  disconnect();
  finish_previous_reader();
}

bool SerialGps::is_active() const { return active_.load(std::memory_order_acquire) != 0; }

void SerialGps::wake_reader() const {
  if (wake_fd_ < 0) return;
  // Adding 1 to the eventfd counter makes it readable, which ends the reader's poll.
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
}

// A reader that is stopping still holds its port and has its event to send;
// waiting for it keeps its "serial-gps-disconnected" ahead of the new
// connection and lets the same port be opened again. Disconnect wakes it,
// so the wait is short.
void SerialGps::finish_previous_reader() {
  if (reader_.joinable()) reader_.join();
  if (wake_fd_ >= 0) ::close(wake_fd_);
  wake_fd_ = -1;
}

Status SerialGps::connect(const std::string& port_name, std::uint32_t baud) {
  spdlog::info("connect_serial_gps: port={} baud={}", port_name, baud);
  if (is_active()) {
    spdlog::warn("connect_serial_gps: already connected, rejecting");
    return Failure{"Already connected"};
  }
  // Joins a reader that has already cleared its flag but may still be sending its event or holding
  // the port.
  finish_previous_reader();
  auto port = open_serial_port(port_name, baud);
  if (!port) {
    std::string text = "Failed to open " + port_name + ": " + port.error();
    spdlog::error("connect_serial_gps: {}", text);
    return Failure{std::move(text)};
  }
  spdlog::info("connect_serial_gps: port opened successfully");
  // EFD_NONBLOCK keeps the reader's drain of the counter from blocking. If this fails, the opened
  // port is closed when port goes out of scope.
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    std::string text = "Failed to open " + port_name + ": " + std::strerror(errno);
    spdlog::error("connect_serial_gps: {}", text);
    return Failure{std::move(text)};
  }
  wake_fd_ = wake;
  // Numbers start at 1 and only rise, so 0 can stand for no connection, and each reader's number
  // is unique.
  const std::uint64_t connection = ++last_connection_;
  active_.store(connection, std::memory_order_release);
  try {
    reader_ = std::thread(run_reader, ReaderArgs{std::move(port).value(), port_name, connection, wake, &active_,
                                                 &events_});
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
  return ok_status();
}

void SerialGps::disconnect() {
  active_.store(0, std::memory_order_release);
  wake_reader();
}

}  // namespace qb::serial_gps
