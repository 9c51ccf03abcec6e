// A line that is another's, lent: every call goes to the line it was made with, which it never
// closes. A bench run lends its one port to each radio's load, which closes the line it is given;
// a test keeps the scripted line it lends to a job, to look at it once the job has ended.
#pragma once

#include <cstdint>
#include <string>

#include "line/serial_line.hpp"

namespace radioprog {

class BorrowedLine : public SerialLine {
 public:
  // `line` must outlive this one.
  explicit BorrowedLine(SerialLine& line) : line_(line) {}

  void serial_init(std::uint8_t parameters) override { line_.serial_init(parameters); }
  void serial_send(std::uint8_t c) override { line_.serial_send(c); }
  std::uint8_t serial_receive() override { return line_.serial_receive(); }
  std::uint16_t serial_status() override { return line_.serial_status(); }
  std::uint16_t wait_status(std::uint16_t mask, std::int64_t timeout_ms) override {
    return line_.wait_status(mask, timeout_ms);
  }
  void delay_centiseconds(std::int32_t count) override { line_.delay_centiseconds(count); }
  std::int64_t monotonic_ms() override { return line_.monotonic_ms(); }
  bool faulted() const override { return line_.faulted(); }
  std::string fault_message() const override { return line_.fault_message(); }
  bool interrupted() const override { return line_.interrupted(); }
  std::string trace_problem() const override { return line_.trace_problem(); }

 private:
  SerialLine& line_;
};

}  // namespace radioprog
