/*
 * Checks the text of the trace line by line, mostly on a clock that moves only when a test
 * advances it, so that expected times are exact. The fixture writes into a string, which shows
 * what has been written and what is still held back in an open run. Tests that end with an
 * unfinished run must flush, note something or destroy the trace before they look at it. The
 * remaining tests cover real files under /tmp and a stream that runs out of room.
 */
#include "line/line_trace.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace radioprog {
namespace {

using std::chrono::milliseconds;
using TimePoint = std::chrono::system_clock::time_point;

// A trace on a clock the test moves, written into a string.
class TraceFixture : public ::testing::Test {
 protected:
  TraceFixture() {
    // The trace gets an ostream of its own over the fixture's buffer, and its clock reads now_ at
    // each event, so advance() takes effect from the next one.
    trace_ = std::make_unique<LineTrace>(std::make_unique<std::ostream>(&written_),
                                         [this] { return now_; });
  }

  // Splits up what has been written so far; bytes of a run still open don't appear.
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::istringstream in(written_.str());
    for (std::string line; std::getline(in, line);)
      result.push_back(line);
    return result;
  }
  std::string at(TimePoint t) const { return format_trace_time(t) + "  "; }
  void advance(milliseconds ms) { now_ += ms; }

  TimePoint start_ = TimePoint{} + std::chrono::seconds(1'800'000'000) + milliseconds(123);
  TimePoint now_ = start_;
  std::stringbuf written_;  // outlives the trace, so what it writes last can be read
  std::unique_ptr<LineTrace> trace_;
};

// Pads as the trace does, to 47 characters: "55" is followed by 45 spaces. The two spaces before
// the text column are not included.
std::string hex_column(const std::string& hex) {
  std::string column = hex;
  column.resize(LineTrace::bytes_per_line * 3 - 1, ' ');
  return column;
}

TEST(FormatTraceTime, LocalDateTimeWithMilliseconds) {
  const TimePoint t = TimePoint{} + std::chrono::seconds(1'800'000'000) + milliseconds(7);
  const std::string text = format_trace_time(t);
  // The date and hour depend on the time zone of the machine, so only their shape is checked. The
  // milliseconds are exact: 7 must print as 007.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.007)"))) << text;
}

TEST(DescribeLineSetting, SpeedAndFrame) {
  // The fields are given as speed, parity, stop bits, data bits, but the frame prints data bits
  // first: 'E', 2, 7 becomes 7E2.
  EXPECT_EQ(describe_line_setting({300, 'N', 1, 8}), "300 baud 8N1");
  EXPECT_EQ(describe_line_setting({9600, 'E', 2, 7}), "9600 baud 7E2");
}

TEST_F(TraceFixture, OneLinePerRunOfBytesInOneDirection) {
  trace_->line_set(0x43, {300, 'N', 1, 8});
  trace_->byte(TraceDirection::to_radio, 300, 0x55);
  advance(milliseconds(1000));
  const TimePoint reply = now_;
  trace_->byte(TraceDirection::from_radio, 300, 'H');
  trace_->line_set(0x83, {1200, 'N', 1, 8});
  const TimePoint command = now_;
  trace_->byte(TraceDirection::to_radio, 1200, 'G');
  trace_->byte(TraceDirection::to_radio, 1200, '7');
  const TimePoint data = now_;
  for (int i = 0; i < 3; ++i) {
    // Gaps of 8 ms are within the 50 ms limit, so the three bytes form one run. It carries the
    // time of its first byte, 8 ms after the command, not that of the last.
    advance(milliseconds(8));
    trace_->byte(TraceDirection::from_radio, 1200, static_cast<std::uint8_t>(i == 1 ? 0x00 : 0xFF));
  }
  // Without this the last run would still be in memory and missing from lines().
  trace_->flush();
  const std::vector<std::string> expected = {
      at(start_) + "line set  0x43 = 300 baud 8N1",
      at(start_) + "PC->radio  300 baud  " + hex_column("55") + "  |U|",
      at(reply) + "radio->PC  300 baud  " + hex_column("48") + "  |H|",
      at(command) + "line set  0x83 = 1200 baud 8N1",
      at(command) + "PC->radio  1200 baud  " + hex_column("47 37") + "  |G7|",
      at(data + milliseconds(8)) + "radio->PC  1200 baud  " + hex_column("FF 00 FF") + "  |...|",
  };
  EXPECT_EQ(lines(), expected);
}

TEST_F(TraceFixture, RunsEndAtSixteenBytesAtAPauseAndAtASpeedChange) {
  // The 17th byte opens a second line, although the clock has not moved: i = 16 gives the
  // character '6', alone on its line with the same start time.
  for (int i = 0; i < 17; ++i)
    trace_->byte(TraceDirection::from_radio, 1200, static_cast<std::uint8_t>('0' + i % 10));
  // One millisecond over the limit, so 'A' starts a new line. 'B' follows at the same moment and
  // is parted from it by its speed alone, and the note then flushes 'B'.
  advance(milliseconds(51));
  trace_->byte(TraceDirection::from_radio, 1200, 'A');
  trace_->byte(TraceDirection::from_radio, 300, 'B');
  trace_->note("fault: gone");
  const auto got = lines();
  ASSERT_EQ(got.size(), 5u) << written_.str();
  EXPECT_EQ(got[0], at(start_) + "radio->PC  1200 baud  " +
                        hex_column("30 31 32 33 34 35 36 37 38 39 30 31 32 33 34 35") +
                        "  |0123456789012345|");
  EXPECT_EQ(got[1], at(start_) + "radio->PC  1200 baud  " + hex_column("36") + "  |6|");
  EXPECT_EQ(got[2], at(now_) + "radio->PC  1200 baud  " + hex_column("41") + "  |A|");
  EXPECT_EQ(got[3], at(now_) + "radio->PC  300 baud  " + hex_column("42") + "  |B|");
  EXPECT_EQ(got[4], at(now_) + "fault: gone");
}

TEST_F(TraceFixture, PendingRunIsWrittenWhenTheTraceEnds) {
  trace_->byte(TraceDirection::to_radio, 1200, 'G');
  trace_->byte(TraceDirection::to_radio, 1200, '9');
  // Two bytes don't fill a line, so nothing is out until the trace is destroyed.
  EXPECT_TRUE(lines().empty());
  trace_.reset();
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0], at(start_) + "PC->radio  1200 baud  " + hex_column("47 39") + "  |G9|");
}

TEST(LineTraceFile, AppendsToAnExistingFile) {
  char path[] = "/tmp/line_trace_test_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  { std::ofstream(path) << "earlier run\n"; }
  {
    // The inner scope destroys the trace before the file is read back, which writes out the
    // pending byte and closes the file.
    std::string error;
    auto trace = LineTrace::append_to_file(path, error);
    ASSERT_TRUE(trace) << error;
    trace->byte(TraceDirection::to_radio, 300, 0x55);
  }
  std::ifstream in(path);
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(first, "earlier run");
  EXPECT_NE(second.find("PC->radio  300 baud  55"), std::string::npos) << second;
  std::remove(path);
}

TEST(LineTraceFile, UnopenableFileGivesAReason) {
  std::string error;
  // Opening may create a file but not its directory, so this fails whatever rights the test runs
  // with.
  EXPECT_EQ(LineTrace::append_to_file("/nonexistent-dir/trace.txt", error), nullptr);
  EXPECT_FALSE(error.empty());
}

// A disk that takes a few lines and then no more (a full disk): the trace says so once, so that
// the job can warn that the trace is incomplete; a trace written whole has nothing to say.
class FillingBuffer : public std::stringbuf {
 public:
  explicit FillingBuffer(std::streamsize room) : room_(room) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // A block that doesn't fit is refused whole. The short count makes the ostream set its bad
    // state, which is what the trace looks at.
    if (n > room_) return 0;
    room_ -= n;
    return std::stringbuf::xsputn(s, n);
  }
  // Characters put one at a time use up the same room, and EOF is the failure sign here.
  int overflow(int c) override { return room_-- > 0 ? std::stringbuf::overflow(c) : EOF; }

 private:
  std::streamsize room_;
};

TEST(LineTraceProblem, AWriteThatFailsIsToldOnce) {
  // The first line takes 48 characters: 23 for the time, 2 spaces, 22 of text and the newline. The
  // next needs 77, more than is left of the 100.
  FillingBuffer full(100);
  LineTrace trace(std::make_unique<std::ostream>(&full));
  trace.note("open COM1 (/dev/ttyS0)");
  EXPECT_EQ(trace.problem(), "");
  for (int i = 0; i < 10; ++i)
    trace.note("a line of the trace that no longer fits on the disk");
  // Ten failed notes still leave a single copy of the message.
  EXPECT_EQ(trace.problem(),
            "the line trace could not be written (is the disk full?); it is incomplete");

  // The same kind of notes with room enough: the problem must stay empty when no write fails.
  std::stringbuf roomy;
  LineTrace whole(std::make_unique<std::ostream>(&roomy));
  for (int i = 0; i < 10; ++i)
    whole.note("a line of the trace");
  EXPECT_EQ(whole.problem(), "");
}

}  // namespace
}  // namespace radioprog
