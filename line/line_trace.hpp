// A technician's trace of the serial line: every byte sent to and received from the radio,
// with the time, the direction and the line speed, and every change of the line setting.
//
// One line per run of bytes in one direction at one speed (at most 16 bytes, none more than
// 50 ms after the one before), in hex and as printable text, the time being local time with
// milliseconds of the first byte of the run. The hex column is padded to 16 bytes so that the
// text column lines up (shortened here):
//
//   2026-12-22 11:23:45.100  open COM1 (/dev/ttyUSB0)
//   2026-12-22 11:23:45.101  line set  0x43 = 300 baud 8N1
//   2026-12-22 11:23:45.123  PC->radio  300 baud  55  ...  |U|
//   2026-12-22 11:23:46.124  radio->PC  300 baud  48  ...  |H|
//   2026-12-22 11:23:46.125  line set  0x83 = 1200 baud 8N1
//   2026-12-22 11:23:46.126  PC->radio  1200 baud  47 37  ...  |G7|
//   2026-12-22 11:23:46.135  radio->PC  1200 baud  32 41 33 46 30 30 30 30  ...  |2A3F0000|
//   2026-12-22 11:24:21.900  fault: COM1 (/dev/ttyUSB0) has gone away (the device hung up)

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "line/serial_line.hpp"

namespace radioprog {

enum class TraceDirection { to_radio, from_radio };

// "2026-12-22 11:23:45.123" in local time.
std::string format_trace_time(std::chrono::system_clock::time_point time);

// "300 baud 8N1"
std::string describe_line_setting(const LineSetting& setting);

class LineTrace {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  static constexpr std::size_t bytes_per_line = 16;
  static constexpr std::chrono::milliseconds longest_gap_in_run{50};

  // Writes to `out`; `clock` gives the time of each event (the system clock when empty).
  explicit LineTrace(std::unique_ptr<std::ostream> out, Clock clock = {});
  ~LineTrace();
  LineTrace(const LineTrace&) = delete;
  LineTrace& operator=(const LineTrace&) = delete;

  // Appends to the named file (line_trace_posix.cpp). Never blocks: a FIFO that no program
  // reads, like a file that cannot be opened, gives null and the reason in `error`.
  static std::unique_ptr<LineTrace> append_to_file(const std::string& path, std::string& error);

  void byte(TraceDirection direction, int baud, std::uint8_t value);
  void line_set(std::uint8_t parameters, const LineSetting& setting);
  // A free-text event: the port opened, a fault.
  void note(const std::string& text);
  // Writes out the run of bytes being collected.
  void flush();

  // What went wrong writing the trace (a full disk, say), once something did: the trace is
  // incomplete from then on. Empty while every line was written.
  const std::string& problem() const { return problem_; }

 private:
  void write_line(std::chrono::system_clock::time_point time, const std::string& text);

  std::unique_ptr<std::ostream> out_;
  Clock clock_;
  bool run_open_ = false;
  TraceDirection run_direction_ = TraceDirection::to_radio;
  int run_baud_ = 0;
  std::chrono::system_clock::time_point run_start_{};
  std::chrono::system_clock::time_point run_last_{};
  std::vector<std::uint8_t> run_bytes_;
  std::string problem_;
};

}  // namespace radioprog
