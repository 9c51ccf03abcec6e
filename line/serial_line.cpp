#include "line/serial_line.hpp"

#include <algorithm>

namespace radioprog {

LineSetting decode_line_parameters(std::uint8_t parameters) {
  static constexpr int speeds[8] = {110, 150, 300, 600, 1200, 2400, 4800, 9600};
  static constexpr char parities[4] = {'N', 'O', 'N', 'E'};  // 00 and 10 both mean none
  LineSetting setting{};
  setting.baud = speeds[(parameters >> 5) & 0x07];
  setting.parity = parities[(parameters >> 3) & 0x03];
  setting.stop_bits = (parameters & 0x04) != 0 ? 2 : 1;
  setting.data_bits = 5 + (parameters & 0x03);
  return setting;
}

namespace {

// The longest single pause: an hour, so that a huge count cannot overflow the pause's int.
constexpr std::int64_t longest_pause_ms = 3'600'000;

// Hundredths of a second as the radio link counts them: seconds * 100 plus
// milliseconds / 10, kept to 32 bits. The seconds since 1970 times 100 does not fit, but only
// differences of these counts are used, so the wrap does no harm. Worked in unsigned
// arithmetic, where wrapping is defined.
std::uint32_t hundredths(const ClockReading& reading) {
  const auto seconds = static_cast<std::uint32_t>(static_cast<std::uint64_t>(reading.seconds));
  const auto centis = static_cast<std::uint32_t>(reading.milliseconds / 10);
  return seconds * 100u + centis;
}

}  // namespace

void wait_centiseconds(DelayClock& clock, std::int32_t count) {
  // The radio needs at least 12 hundredths between steps, whatever the caller asks.
  const std::int32_t wanted = std::max<std::int32_t>(count, 12);
  const std::uint32_t start = hundredths(clock.now());
  for (;;) {
    const ClockReading now = clock.now();
    // The difference of two wrapped counts, read as signed 32 bits (a defined conversion).
    const auto elapsed = static_cast<std::int32_t>(hundredths(now) - start);
    if (elapsed >= wanted || clock.stop_waiting()) return;
    // The count reaches start + wanted at the start of a hundredth: (wanted - elapsed) whole
    // hundredths from the start of the present one, which began now.milliseconds % 10 ago.
    // At least one hundredth is still to go, so this is at least 1 ms.
    const std::int64_t remaining_ms =
        (static_cast<std::int64_t>(wanted) - elapsed) * 10 - now.milliseconds % 10;
    clock.pause_ms(static_cast<int>(std::min(remaining_ms, longest_pause_ms)));
  }
}

}  // namespace radioprog
