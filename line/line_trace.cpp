/*
 * Turns serial line events into lines of text, gathering bytes into runs and writing other events
 * at once. A run stays in memory until a byte that doesn't belong to it, a full line, another
 * event or the destructor flushes it. Setting changes and notes flush first, which keeps the lines
 * in the order things happened. A failed write is remembered as a problem instead of being
 * reported to the caller.
 */
#include "line/line_trace.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <utility>

#include "system/program_platform.hpp"

namespace radioprog {

std::string format_trace_time(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto since_epoch = time.time_since_epoch();
  auto seconds = duration_cast<std::chrono::seconds>(since_epoch);
  auto ms = duration_cast<milliseconds>(since_epoch - seconds).count();
  // The casts round toward zero, so 1 ms before the epoch gives 0 s and -1 ms, which becomes -1 s
  // and 999 ms.
  if (ms < 0) {  // before 1970: borrow a second so the milliseconds stay 0-999
    seconds -= std::chrono::seconds(1);
    ms += 1000;
  }
  const std::time_t t = static_cast<std::time_t>(seconds.count());
  const std::tm local = local_calendar_time(t);
  char text[64] = "0000-00-00 00:00:00";
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  char with_ms[80];
  std::snprintf(with_ms, sizeof with_ms, "%s.%03d", text, static_cast<int>(ms));
  return with_ms;
}

std::string describe_line_setting(const LineSetting& setting) {
  return std::to_string(setting.baud) + " baud " + std::to_string(setting.data_bits) +
         setting.parity + std::to_string(setting.stop_bits);
}

LineTrace::LineTrace(std::unique_ptr<std::ostream> out, Clock clock)
    : out_(std::move(out)), clock_(std::move(clock)) {
  // Calling an empty std::function throws, so the default is put in before the first event needs a
  // time.
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
  run_bytes_.reserve(bytes_per_line);
}

LineTrace::~LineTrace() {
  flush();
}

void LineTrace::byte(TraceDirection direction, int baud, std::uint8_t value) {
  const auto now = clock_();
  if (run_open_) {
    // The gap runs from the previous byte, not from the start of the run, so a slow run may last
    // far longer than 50 ms in all. A negative gap means the clock was set back, and that starts a
    // new run too.
    const auto gap = now - run_last_;
    const bool same_run = direction == run_direction_ && baud == run_baud_ &&
                          run_bytes_.size() < bytes_per_line && gap >= gap.zero() &&
                          gap <= longest_gap_in_run;
    if (!same_run) flush();
  }
  if (!run_open_) {
    run_open_ = true;
    run_direction_ = direction;
    run_baud_ = baud;
    run_start_ = now;
  }
  run_last_ = now;
  run_bytes_.push_back(value);
  // A full line goes out now, without waiting for a next byte that may not come.
  if (run_bytes_.size() == bytes_per_line) flush();
}

void LineTrace::line_set(std::uint8_t parameters, const LineSetting& setting) {
  flush();
  char code[8];
  std::snprintf(code, sizeof code, "0x%02X", parameters);
  write_line(clock_(), std::string("line set  ") + code + " = " + describe_line_setting(setting));
}

void LineTrace::note(const std::string& text) {
  flush();
  write_line(clock_(), text);
}

void LineTrace::flush() {
  if (!run_open_) return;
  std::string hex;
  std::string printable;
  for (const std::uint8_t b : run_bytes_) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X ", b);
    hex += pair;
    printable += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
  }
  // An open run holds at least one byte, so there is a trailing space to drop. The column is then
  // 16 * 3 - 1 = 47 characters wide.
  hex.pop_back();
  // Pad the hex column to a full line so that the text column lines up.
  hex.resize(bytes_per_line * 3 - 1, ' ');
  const char* direction = run_direction_ == TraceDirection::to_radio ? "PC->radio" : "radio->PC";
  write_line(run_start_, std::string(direction) + "  " + std::to_string(run_baud_) + " baud  " +
                             hex + "  |" + printable + "|");
  run_open_ = false;
  run_bytes_.clear();
}

void LineTrace::write_line(std::chrono::system_clock::time_point time, const std::string& text) {
  // Flushed line by line, so that a trace of a run that ends badly is complete.
  *out_ << format_trace_time(time) << "  " << text << '\n' << std::flush;
  // Only the first failure sets the message. The stream stays in its failed state, so later lines
  // are dropped as well.
  if (!*out_ && problem_.empty()) {
    problem_ = "the line trace could not be written (is the disk full?); it is incomplete";
  }
}

}  // namespace radioprog
