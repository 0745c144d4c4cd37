/*
 * Checks LineReader, whose read_line returns one outcome per call: a line with its terminator, a
 * timeout, end of stream or a failure. The tests write chunks into a pipe and check how they are
 * split and joined, how they are kept across buffer refills, how they are cut off by a timeout or
 * a wake-up on the eventfd, and how lines with invalid UTF-8 are rejected.
 */
#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "serial_gps/line_reader.h"

using namespace qb::serial_gps;
using namespace std::chrono_literals;

namespace {

// A pipe stands in for the port; the wake-up is an eventfd as in the reader.
struct Source {
  int fds[2];
  int wake = ::eventfd(0, EFD_NONBLOCK);
  Source() { EXPECT_EQ(::pipe(fds), 0); }
  ~Source() {
    ::close(fds[0]);
    close_writer();
    ::close(wake);
  }
  void write(const std::string& s) { ASSERT_EQ(::write(fds[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  void close_writer() {
    // Setting the descriptor to -1 lets the destructor call close_writer again without a second
    // close.
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  LineReader reader(std::chrono::milliseconds timeout = 2000ms) { return LineReader(fds[0], wake, timeout); }
};

std::string line_of(const ReadOutcome& o) {
  const auto* l = std::get_if<LineRead>(&o);
  // Any other outcome becomes a marker string, so a mismatch shows in the failure message.
  return l ? l->text : "<not a line>";
}

}  // namespace

TEST(LineReader, SplitsChunksIntoLinesAndJoinsPieces) {
  Source s;
  auto r = s.reader();
  s.write("$A,1\r\n$B,");
  // Lines keep their terminator, "\r\n" included, and the unfinished "$B," waits for its rest.
  EXPECT_EQ(line_of(r.read_line()), "$A,1\r\n");
  s.write("2\n\n$C");
  EXPECT_EQ(line_of(r.read_line()), "$B,2\n");
  // An empty line comes back as "\n" alone.
  EXPECT_EQ(line_of(r.read_line()), "\n");
  s.write(",3\n");
  EXPECT_EQ(line_of(r.read_line()), "$C,3\n");
}

TEST(LineReader, LinesLongerThanTheBuffer) {
  Source s;
  auto r = s.reader();
  // Two full buffers plus 17 bytes, so the line spans three reads.
  const std::string big(kReadBufferBytes * 2 + 17, 'x');
  // The pipe holds 64 KiB, so both writes fit before reading.
  s.write(big + "\n");
  s.write("tail\n");
  EXPECT_EQ(line_of(r.read_line()), big + "\n");
  EXPECT_EQ(line_of(r.read_line()), "tail\n");
}

TEST(LineReader, EndOfStreamAfterAPartialLineGivesThePartFirst) {
  Source s;
  auto r = s.reader();
  s.write("$A\n$B");
  s.close_writer();
  EXPECT_EQ(line_of(r.read_line()), "$A\n");
  // The final piece, which has no newline, is still returned as a line before EndOfStream.
  EXPECT_EQ(line_of(r.read_line()), "$B");
  EXPECT_TRUE(std::holds_alternative<EndOfStream>(r.read_line()));
}

TEST(LineReader, TimeOutDropsThePartialLine) {
  Source s;
  auto r = s.reader(50ms);
  EXPECT_TRUE(std::holds_alternative<ReadTimedOut>(r.read_line()));
  s.write("$GPRMC,half");
  // The timeout discards "$GPRMC,half", so the next line starts at ",rest".
  EXPECT_TRUE(std::holds_alternative<ReadTimedOut>(r.read_line()));
  s.write(",rest\n$B\n");
  EXPECT_EQ(line_of(r.read_line()), ",rest\n");
  EXPECT_EQ(line_of(r.read_line()), "$B\n");
}

TEST(LineReader, WakeUpEndsTheWaitAtOnce) {
  Source s;
  auto r = s.reader(60s);
  const std::uint64_t one = 1;
  // An eventfd takes an 8-byte counter; writing 1 makes it readable, which ends the wait.
  ASSERT_EQ(::write(s.wake, &one, sizeof one), 8);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(std::holds_alternative<ReadTimedOut>(r.read_line()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(LineReader, InvalidUtf8InALineIsAReadFailure) {
  Source s;
  auto r = s.reader();
  s.write("$GP\xff\xfe\n$ok \xc3\xa9\n");
  const auto first = r.read_line();
  ASSERT_TRUE(std::holds_alternative<ReadFailed>(first));
  EXPECT_EQ(std::get<ReadFailed>(first).error, "stream did not contain valid UTF-8");
  // Only the bad line is lost; the next line, with a valid multi-byte sequence, reads normally.
  EXPECT_EQ(line_of(r.read_line()), "$ok \xc3\xa9\n");
}
