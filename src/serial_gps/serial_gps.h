#pragma once
// The host's serial GPS connection: at most one receiver read at a time,
// each on its own thread, fixes and the end of reading sent as events.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "bridge/events.h"
#include "common/result.h"

namespace qb::serial_gps {

inline constexpr const char* kPositionEvent = "serial-gps-position";
inline constexpr const char* kDisconnectedEvent = "serial-gps-disconnected";
inline constexpr std::chrono::milliseconds kReadTimeout{2000};

class SerialGps {
 public:
  explicit SerialGps(bridge::EventSink& events) : events_(events) {}
  // Stops the reader and waits for it, so it never outlives the sink.
  ~SerialGps();
  SerialGps(const SerialGps&) = delete;
  SerialGps& operator=(const SerialGps&) = delete;

  bool is_active() const;
  // "Already connected", or "Failed to open <port>: <system text>".
  Status connect(const std::string& port_name, std::uint32_t baud);
  // Always succeeds; the reader closes the port and sends the event.
  void disconnect();

 private:
  void wake_reader() const;
  void finish_previous_reader();

  bridge::EventSink& events_;
  // The number of the connection being read, 0 when none: the active flag.
  // Written with release, read with acquire; a reader only ever clears its
  // own number, so an ending reader cannot clear a newer connection.
  std::atomic<std::uint64_t> active_{0};
  std::uint64_t last_connection_ = 0;
  std::thread reader_;
  int wake_fd_ = -1;  // eventfd of the current reader
};

}  // namespace qb::serial_gps
