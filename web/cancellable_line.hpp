// A serial line that a job's Cancel button can stop as Ctrl-C stops a program: it passes
// every operation to the port, says it is interrupted once the job's cancel flag is set (or a
// stop signal came), and cuts the port's waits into short slices so that a wait ends soon after
// the flag is set. The link then ends its exchange and sends nothing more, exactly as after a
// signal.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "line/serial_line.hpp"

namespace radioprog {

class CancellableLine : public SerialLine {
 public:
  CancellableLine(SerialLine& port, const std::atomic<bool>& cancelled)
      : port_(port), cancelled_(cancelled) {}

  void serial_init(std::uint8_t parameters) override { port_.serial_init(parameters); }
  void serial_send(std::uint8_t character) override;
  std::uint8_t serial_receive() override { return port_.serial_receive(); }
  std::uint16_t serial_status() override { return port_.serial_status(); }
  std::uint16_t wait_status(std::uint16_t mask, std::int64_t timeout_ms) override;
  void delay_centiseconds(std::int32_t count) override;
  std::int64_t monotonic_ms() override { return port_.monotonic_ms(); }
  bool faulted() const override { return port_.faulted(); }
  std::string fault_message() const override { return port_.fault_message(); }
  bool interrupted() const override { return cancelled_.load() || port_.interrupted(); }

 private:
  SerialLine& port_;
  const std::atomic<bool>& cancelled_;
};

}  // namespace radioprog
