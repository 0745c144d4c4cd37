// The reader over real pseudo-terminal pairs: the test writes on the
// master side, the reader opens the slave path like a serial port.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>
#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/command_table.h"
#include "serial_gps/commands.h"
#include "serial_gps/port_list.h"
#include "serial_gps/serial_gps.h"
#include "support/log_capture.h"

using namespace qb;
using namespace qb::serial_gps;
using bridge::Json;
using namespace std::chrono_literals;

namespace {

// One recorded emit call: the event name and its payload.
struct Event {
  std::string name;
  Json payload;
};

// The reader thread emits while the test thread reads, so every access to the recorded events
// takes the mutex; send calls are dropped.
class RecordingSink : public bridge::EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mu_);
    events_.push_back({std::string(event), payload});
    // Wakes every wait_for, so each one can recount its event name.
    cv_.notify_all();
  }
  void send(bridge::ChannelId, const Json&) override {}

  std::vector<Event> events() {
    std::lock_guard lock(mu_);
    // Returns a copy, so the caller can inspect it without holding the lock.
    return events_;
  }
  std::size_t count(const std::string& name) {
    std::lock_guard lock(mu_);
    return static_cast<std::size_t>(
        std::count_if(events_.begin(), events_.end(), [&](const Event& e) { return e.name == name; }));
  }
  // Waits until `n` events named `name` have arrived.
  bool wait_for(const std::string& name, std::size_t n, std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock lock(mu_);
    // The predicate form recounts after each wake-up, including spurious ones, and returns false
    // if the limit passes first.
    return cv_.wait_for(lock, limit, [&] {
      return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
                                                    [&](const Event& e) { return e.name == name; })) >= n;
    });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

// Holds only the master end of a pseudo-terminal. The slave is closed at once, because the reader
// opens it again by its path.
class Pty {
 public:
  Pty() {
    int slave = -1;
    char name[256];
    // openpty writes the slave's path into name.
    EXPECT_EQ(::openpty(&master_, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    // The slave path is what the reader receives as its port name.
    path_ = name;
  }
  ~Pty() { close(); }
  const std::string& path() const { return path_; }
  void write(const std::string& s) {
    ASSERT_EQ(::write(master_, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  // Closing the master ends the reader with EOF. Setting -1 makes a second call, as from the
  // destructor, do nothing.
  void close() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string path_;
};

// Unlike the decoder tests, these lines end in "\r\n", because the reader splits its input on line
// ends.
const std::string kGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
const std::string kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";

// Builds an RMC line at 48 degrees plus `minutes` minutes, so its latitude is 48 + minutes / 60.
// For example, rmc_at(3) gives "4803.000", which is 48.05. The zero padding below 10 keeps two
// minute digits before the ".".
std::string rmc_at(int minutes) {
  std::string body = "$GPRMC,1,A,48" + std::string(minutes < 10 ? "0" : "") + std::to_string(minutes) +
                     ".000,N,01131.000,E,1.0,90.0,,,";
  unsigned sum = 0;
  for (std::size_t i = 1; i < body.size(); ++i) sum ^= static_cast<unsigned char>(body[i]);
  char hex[4];
  std::snprintf(hex, sizeof hex, "%02X", sum);
  return body + "*" + hex + "\r\n";
}

// Waits until a thread of this process other than the caller is blocked in
// poll(): the reader waiting on its silent port.
bool reader_waits_in_poll(std::chrono::milliseconds limit = 5000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The calling thread is skipped, so only other threads count as blocked.
  const std::string self = std::to_string(::gettid());
  do {
    // Each entry is one thread of this process; its "syscall" file begins with the number of the
    // call the thread is blocked in.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      if (task.path().filename() == self) continue;
      std::ifstream in(task.path() / "syscall");
      long number = -1;
      // Entries whose first field is not a number are skipped.
      if (!(in >> number)) continue;
#ifdef SYS_poll
      // SYS_poll does not exist on every architecture, hence the #ifdef; SYS_ppoll is checked on
      // all of them.
      if (number == SYS_poll) return true;
#endif
      if (number == SYS_ppoll) return true;
    }
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace

TEST(SerialGpsReader, FixesArriveInOrderWithGgaValues) {
  RecordingSink sink;
  SerialGps gps(sink);
  Pty pty;
  ASSERT_TRUE(gps.connect(pty.path(), 9600).ok());
  EXPECT_TRUE(gps.is_active());
  // The GSV sentence produces no event, and the GGA values are picked up by each following RMC.
  pty.write(kGga + "$GPGSV,3,1,11,03,03,111,00*74\r\n" + rmc_at(1));
  // Splitting one sentence across two writes checks that the reader keeps a partial line until its
  // end arrives.
  pty.write(rmc_at(2).substr(0, 10));  // one sentence in two writes
  pty.write(rmc_at(2).substr(10) + rmc_at(3));
  ASSERT_TRUE(sink.wait_for(kPositionEvent, 3));
  auto events = sink.events();
  ASSERT_EQ(events.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].name, "serial-gps-position");
    // Fix i is rmc_at(i + 1), so its latitude is 48 plus i + 1 minutes.
    EXPECT_NEAR(events[i].payload["lat"].get<double>(), 48 + (i + 1) / 60.0, 1e-9);
    EXPECT_EQ(events[i].payload["sats"], 8);
    EXPECT_EQ(events[i].payload["fix_quality"], 1);
    EXPECT_DOUBLE_EQ(events[i].payload["accuracy"].get<double>(), 3.6);
  }
  EXPECT_TRUE(gps.is_active());
}

TEST(SerialGpsReader, ClosingTheFarSideEndsTheReaderWithOneEvent) {
  test::LogCapture log;
  RecordingSink sink;
  {
    // The inner scope destroys gps and pty before the events are counted, which shows that
    // destruction sends no second event.
    SerialGps gps(sink);
    Pty pty;
    ASSERT_TRUE(gps.connect(pty.path(), 4800).ok());
    pty.write(kRmc);
    ASSERT_TRUE(sink.wait_for(kPositionEvent, 1));
    // Closing the master side makes the reader see EOF, log a warning and end on its own.
    pty.close();
    ASSERT_TRUE(sink.wait_for(kDisconnectedEvent, 1));
    EXPECT_FALSE(gps.is_active());
    EXPECT_TRUE(log.has("warning serial_gps: EOF on " + pty.path()));
    EXPECT_TRUE(log.has("info serial_gps: reader thread exiting for " + pty.path() + " (total RMC: 1)"));
    gps.disconnect();  // nothing left to stop: no second event
  }
  const auto events = sink.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].name, "serial-gps-disconnected");
  EXPECT_TRUE(events[1].payload.is_null());
}

TEST(SerialGpsReader, DisconnectOnASilentReceiverSendsTheEventPromptly) {
  RecordingSink sink;
  SerialGps gps(sink);
  Pty pty;
  ASSERT_TRUE(gps.connect(pty.path(), 9600).ok());
  // Waiting until the reader blocks in poll makes disconnect test the wake-up path rather than a
  // reader still starting.
  ASSERT_TRUE(reader_waits_in_poll());
  const auto start = std::chrono::steady_clock::now();
  gps.disconnect();
  EXPECT_FALSE(gps.is_active());
  ASSERT_TRUE(sink.wait_for(kDisconnectedEvent, 1, 5000ms));
  // The reader's own read time-out would end it too; only the wake-up ends
  // it well before that.
  EXPECT_LT(std::chrono::steady_clock::now() - start, kReadTimeout / 2);
  EXPECT_EQ(sink.count(kDisconnectedEvent), 1u);
}

TEST(SerialGpsReader, LineThatIsNotUtf8EndsTheReader) {
  test::LogCapture log;
  RecordingSink sink;
  SerialGps gps(sink);
  Pty pty;
  ASSERT_TRUE(gps.connect(pty.path(), 9600).ok());
  // The invalid bytes end the reader, so the valid RMC after them is never decoded.
  pty.write("$GP\xff\xfe,garbage\r\n" + kRmc);
  ASSERT_TRUE(sink.wait_for(kDisconnectedEvent, 1));
  EXPECT_FALSE(gps.is_active());
  EXPECT_EQ(sink.count(kPositionEvent), 0u);
  EXPECT_TRUE(log.has("warning serial_gps: read error on " + pty.path() + ": stream did not contain valid UTF-8"));
}

TEST(SerialGpsReader, SecondConnectIsRefusedAndLeavesTheReaderRunning) {
  test::LogCapture log;
  RecordingSink sink;
  SerialGps gps(sink);
  Pty a, b;
  ASSERT_TRUE(gps.connect(a.path(), 9600).ok());
  // A second connect while a reader runs fails; the first reader keeps its port.
  const auto second = gps.connect(b.path(), 9600);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Already connected");
  EXPECT_TRUE(log.has("warning connect_serial_gps: already connected, rejecting"));
  a.write(kRmc);
  ASSERT_TRUE(sink.wait_for(kPositionEvent, 1));
  EXPECT_TRUE(gps.is_active());
  EXPECT_EQ(sink.count(kDisconnectedEvent), 0u);
}

TEST(SerialGpsReader, MissingPortFailsWithTheSystemText) {
  test::LogCapture log;
  RecordingSink sink;
  SerialGps gps(sink);
  // The error text carries the system's message for the failed open.
  const auto r = gps.connect("/dev/qb-no-such-port", 9600);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to open /dev/qb-no-such-port: No such file or directory");
  EXPECT_FALSE(gps.is_active());
  EXPECT_TRUE(log.has("info connect_serial_gps: port=/dev/qb-no-such-port baud=9600"));
  EXPECT_TRUE(log.has("error connect_serial_gps: Failed to open /dev/qb-no-such-port: No such file or directory"));
  // Disconnecting when no reader runs sends no event.
  gps.disconnect();
  EXPECT_TRUE(sink.events().empty());
}

TEST(SerialGpsReader, PortIsHeldExclusively) {
  RecordingSink sink;
  SerialGps gps(sink);
  Pty pty;
  ASSERT_TRUE(gps.connect(pty.path(), 9600).ok());
  // O_NONBLOCK keeps the open from waiting, and O_NOCTTY keeps this process from taking the
  // terminal as its controlling terminal. While exclusive mode is set, a non-root open fails with
  // EBUSY.
  const int probe = ::open(pty.path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (probe < 0) {
    EXPECT_EQ(errno, EBUSY);
    return;
  }
  // Root may still open an exclusive terminal; the mode is a property of
  // the terminal, visible through any descriptor.
  int exclusive = 0;
  // TIOCGEXCL reads the exclusive flag through this other descriptor.
  ASSERT_EQ(::ioctl(probe, TIOCGEXCL, &exclusive), 0);
  ::close(probe);
  EXPECT_EQ(exclusive, 1);
}

TEST(SerialGpsReader, ReconnectRightAfterDisconnectLeavesOneReader) {
  RecordingSink sink;
  SerialGps gps(sink);
  Pty a, b;
  ASSERT_TRUE(gps.connect(a.path(), 9600).ok());
  gps.disconnect();
  // Connecting straight after disconnect must succeed, and the old reader has already sent its
  // event.
  ASSERT_TRUE(gps.connect(b.path(), 9600).ok());
  // The earlier reader has ended and said so before the new one started.
  EXPECT_EQ(sink.count(kDisconnectedEvent), 1u);
  EXPECT_TRUE(gps.is_active());
  // Port a's reader has ended, so only b's lines become events: one disconnected event plus two
  // positions with latitudes of 2 and 4 minutes.
  a.write(rmc_at(1));
  b.write(rmc_at(2));
  ASSERT_TRUE(sink.wait_for(kPositionEvent, 1));
  a.write(rmc_at(3));
  b.write(rmc_at(4));
  ASSERT_TRUE(sink.wait_for(kPositionEvent, 2));
  const auto events = sink.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_NEAR(events[1].payload["lat"].get<double>(), 48 + 2 / 60.0, 1e-9);
  EXPECT_NEAR(events[2].payload["lat"].get<double>(), 48 + 4 / 60.0, 1e-9);
  EXPECT_TRUE(gps.is_active());
}

TEST(SerialGpsReader, SamePortCanBeOpenedAgainRightAfterDisconnect) {
  RecordingSink sink;
  SerialGps gps(sink);
  Pty pty;
  ASSERT_TRUE(gps.connect(pty.path(), 9600).ok());
  gps.disconnect();
  // Reopening the same path works at once, so the first reader has released the terminal by then.
  ASSERT_TRUE(gps.connect(pty.path(), 9600).ok());
  pty.write(kRmc);
  ASSERT_TRUE(sink.wait_for(kPositionEvent, 1));
  EXPECT_EQ(sink.count(kDisconnectedEvent), 1u);
}

// Through the command table, as a page calls them.
namespace {

// Registers the commands on a table and calls them the way a page does: find the command by name,
// decode the arguments against its declared types, then run the handler.
struct Commands {
  RecordingSink sink;
  bridge::CommandTable table;
  Commands() { add_commands(table, sink); }
  Result<Json> call(const std::string& name, const Json& args = nullptr) {
    const bridge::Command* c = table.find(name);
    // An unknown name becomes a failure instead of a null dereference.
    if (c == nullptr) return Failure{"no command " + name};
    auto decoded = bridge::decode_args(name, c->args, args);
    // Argument errors return here, before the handler runs.
    if (!decoded) return Failure{decoded.error()};
    return c->handler(decoded.value());
  }
};

}  // namespace

TEST(SerialGpsCommands, ConnectReadDisconnect) {
  Commands cmd;
  Pty pty;
  EXPECT_EQ(cmd.call("is_serial_gps_active").value(), Json(false));
  // Disconnecting while nothing is connected still succeeds, with a null result.
  EXPECT_EQ(cmd.call("disconnect_serial_gps").value(), Json());
  EXPECT_EQ(cmd.call("connect_serial_gps", {{"portName", pty.path()}, {"baudRate", 38400}}).value(), Json());
  EXPECT_EQ(cmd.call("is_serial_gps_active").value(), Json(true));
  EXPECT_EQ(cmd.call("connect_serial_gps", {{"portName", pty.path()}, {"baudRate", 38400}}).error(),
            "Already connected");
  pty.write(kRmc);
  ASSERT_TRUE(cmd.sink.wait_for(kPositionEvent, 1));
  EXPECT_EQ(cmd.call("disconnect_serial_gps").value(), Json());
  EXPECT_EQ(cmd.call("is_serial_gps_active").value(), Json(false));
  ASSERT_TRUE(cmd.sink.wait_for(kDisconnectedEvent, 1));
}

TEST(SerialGpsCommands, BaudRateAsTextIsRejectedBeforeThePortIsTouched) {
  test::LogCapture log;
  Commands cmd;
  Pty pty;
  // A text baud rate fails argument decoding; the empty log shows the handler never ran.
  EXPECT_FALSE(cmd.call("connect_serial_gps", {{"portName", pty.path()}, {"baudRate", "9600"}}).ok());
  EXPECT_EQ(cmd.call("is_serial_gps_active").value(), Json(false));
  EXPECT_TRUE(log.lines().empty());
}

TEST(SerialGpsCommands, ListSerialPortsLogsWhatItAnswers) {
  test::LogCapture log;
  Commands cmd;
  const Json ports = cmd.call("list_serial_ports").value();
  ASSERT_TRUE(ports.is_array());
  std::vector<SerialPortInfo> infos;
  for (const auto& p : ports) {
    ASSERT_TRUE(p["name"].is_string() && p["port_type"].is_string());
    // The expected log line is built from the same data the command returned.
    infos.push_back({p["name"], p["port_type"]});
  }
  // Listing ports writes exactly one log line.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"info " + port_list_log_line(infos)});
}
