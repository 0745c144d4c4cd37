/*
 * Drives Dispatcher over a table of commands that record what happened. One inline command counts
 * its runs and echoes its arguments. A worker command records its thread. Others throw a
 * std::exception, an int or a string literal, inline or on the two-thread pool. The tests check
 * four things. Inline commands answer during dispatch, and worker commands answer from another
 * thread. Malformed or oversized messages and bad arguments are refused with exact texts before
 * any command runs. Every throw becomes an error text that is also logged.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "bridge/command_table.h"
#include "support/log_capture.h"

using namespace qb;
using namespace qb::bridge;

namespace {

struct Fixture {
  // A count of zero after a refusal shows that the message never reached the command body.
  std::atomic<int> connect_runs{0};
  // Written by slow on a pool thread and read only after the answer's future is ready, which
  // orders the write before the read.
  std::thread::id worker_thread;
  CommandTable table;
  WorkerPool pool{2};

  Fixture() {
    table.add({"connect_serial_gps", {{"portName", ArgType::Text}, {"baudRate", ArgType::U32}}, Runs::Inline,
               [this](const Args& a) -> Result<Json> {
                 ++connect_runs;
                 return Json(a.text("portName") + "@" + std::to_string(a.u32("baudRate")));
               }});
    table.add({"slow", {}, Runs::Worker, [this](const Args&) -> Result<Json> {
                 worker_thread = std::this_thread::get_id();
                 return Json(42);
               }});
    table.add({"boom", {}, Runs::Inline, [](const Args&) -> Result<Json> { throw std::runtime_error("kaput"); }});
    // Not every throw is a std::exception: a bare value or a foreign type.
    table.add({"throw_int_inline", {}, Runs::Inline, [](const Args&) -> Result<Json> { throw 7; }});
    table.add({"throw_int_worker", {}, Runs::Worker, [](const Args&) -> Result<Json> { throw 7; }});
    table.add({"throw_text_worker", {}, Runs::Worker, [](const Args&) -> Result<Json> { throw "kaput"; }});
    table.add({"boom_worker", {}, Runs::Worker, [](const Args&) -> Result<Json> { throw std::runtime_error("kaput"); }});
  }

  // The callback captures p by reference; this is sound because f.get() does not return until the
  // callback has set the value.
  Result<Json> call(std::string_view msg) {
    Dispatcher d(table, pool);
    std::promise<Result<Json>> p;
    auto f = p.get_future();
    d.dispatch(msg, [&p](Result<Json> r) { p.set_value(std::move(r)); });
    return f.get();
  }
};

TEST(Dispatcher, InlineCommandAnswersBeforeDispatchReturns) {
  Fixture fx;
  Dispatcher d(fx.table, fx.pool);
  // No promise is used: the answer must already be in got when dispatch returns, which shows that
  // inline commands answer synchronously.
  std::optional<Result<Json>> got;
  d.dispatch(R"({"cmd":"connect_serial_gps","args":{"portName":"/dev/ttyS0","baudRate":9600}})",
             [&](Result<Json> r) { got = std::move(r); });
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(got->ok());
  EXPECT_EQ(got->value(), Json("/dev/ttyS0@9600"));
}

TEST(Dispatcher, WorkerCommandRunsOffTheCallingThread) {
  Fixture fx;
  auto r = fx.call(R"({"cmd":"slow"})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), Json(42));
  EXPECT_NE(fx.worker_thread, std::this_thread::get_id());
}

struct Rejection {
  const char* name;
  std::string message;
  const char* error;
};

class Rejected : public testing::TestWithParam<Rejection> {};

// connect_runs stays 0 in every row, so each refusal happens before the command body would run.
TEST_P(Rejected, WithClearTextAndTheCommandDoesNotRun) {
  Fixture fx;
  auto r = fx.call(GetParam().message);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), GetParam().error);
  EXPECT_EQ(fx.connect_runs.load(), 0);
}

// Names match case-sensitively, and a message without args fails on portName, the first required
// argument. The oversized message is all spaces, so getting the size error rather than the JSON
// error shows the size is checked first; the text gives the limit as 16777216 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, Rejected,
    testing::Values(
        Rejection{"unknown", R"({"cmd":"Connect_Serial_GPS","args":{}})", "bridge: unknown command Connect_Serial_GPS"},
        Rejection{"baud_text", R"({"cmd":"connect_serial_gps","args":{"portName":"p","baudRate":"9600"}})",
                  "command connect_serial_gps: argument \"baudRate\" must be an unsigned 32-bit integer"},
        Rejection{"missing", R"({"cmd":"connect_serial_gps","args":{"baudRate":9600}})",
                  "command connect_serial_gps: argument \"portName\" is missing"},
        Rejection{"no_args", R"({"cmd":"connect_serial_gps"})",
                  "command connect_serial_gps: argument \"portName\" is missing"},
        Rejection{"not_json", "{\"cmd\": ", "bridge: message is not valid JSON"},
        Rejection{"no_name", R"({"args":{}})", "bridge: message has no command name"},
        Rejection{"name_not_text", R"({"cmd":7})", "bridge: message has no command name"},
        Rejection{"array", R"([])", "bridge: message has no command name"},
        Rejection{"oversized", std::string(kMaxMessageBytes + 1, ' '),
                  "bridge: message of 16777217 bytes is larger than the limit of 16777216 bytes"}),
    [](const auto& p) { return std::string(p.param.name); });

// A thrown value that is not a std::exception has no message, so the text falls back to
// "unexpected error". Each failure is also logged with the "error bridge: " prefix.
TEST(Dispatcher, ThrowingCommandBecomesErrorTextOnEitherThread) {
  const struct {
    const char* command;
    const char* error;
  } cases[] = {
      {"boom", "command boom failed: kaput"},
      {"boom_worker", "command boom_worker failed: kaput"},
      {"throw_int_inline", "command throw_int_inline failed: unexpected error"},
      {"throw_int_worker", "command throw_int_worker failed: unexpected error"},
      {"throw_text_worker", "command throw_text_worker failed: unexpected error"},
  };
  // One fixture serves every case, so the final slow call shows that throws on worker threads
  // leave the pool able to run commands.
  Fixture fx;
  for (const auto& c : cases) {
    test::LogCapture log;
    auto r = fx.call(Json{{"cmd", c.command}}.dump());
    ASSERT_FALSE(r.ok()) << c.command;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(log.has(std::string("error bridge: ") + c.error)) << c.command;
  }
  // The pool still runs commands afterwards.
  EXPECT_EQ(fx.call(R"({"cmd":"slow"})").value(), Json(42));
}

}  // namespace
