/*
 * Cuts long waits on the port into slices of at most 50 ms and looks at the cancel flag between
 * them; delays go the same way through a clock that reads the port's time.
 */
#include "web/cancellable_line.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace radioprog {

namespace {

// How soon a wait notices the cancel flag.
constexpr std::int64_t slice_ms = 50;

// The delay's clock: the port's monotonic clock, short sleeps, and the cancel flag.
class SlicedClock : public DelayClock {
 public:
  explicit SlicedClock(CancellableLine& line) : line_(line) {}
  ClockReading now() override {
    const std::int64_t ms = line_.monotonic_ms();
    return {ms / 1000, static_cast<int>(ms % 1000)};
  }
  void pause_ms(int ms) override {
    // May sleep less than asked: 400 ms becomes 50.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::int64_t>(ms, slice_ms)));
  }
  bool stop_waiting() override { return line_.interrupted(); }

 private:
  CancellableLine& line_;
};

}  // namespace

void CancellableLine::serial_send(std::uint8_t character) {
  if (interrupted()) return;
  port_.serial_send(character);
}

std::uint16_t CancellableLine::wait_status(std::uint16_t mask, std::int64_t timeout_ms) {
  // A negative timeout counts as zero, and the port is still asked once.
  const std::int64_t end = port_.monotonic_ms() + std::max<std::int64_t>(timeout_ms, 0);
  for (;;) {
    const std::int64_t left = end - port_.monotonic_ms();
    const std::uint16_t status =
        port_.wait_status(mask, std::clamp<std::int64_t>(left, 0, slice_ms));
    // The status also comes back after a timeout, fault or cancel, so the caller must test the
    // mask's bits itself.
    if ((status & mask) == mask || left <= 0 || port_.faulted() || interrupted()) return status;
  }
}

void CancellableLine::delay_centiseconds(std::int32_t count) {
  SlicedClock clock(*this);
  wait_centiseconds(clock, count);
}

}  // namespace radioprog
