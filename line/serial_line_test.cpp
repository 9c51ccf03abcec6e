#include "line/serial_line.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace radioprog {
namespace {

TEST(DecodeLineParameters, TheTwoSettingsTheLinkUses) {
  EXPECT_EQ(decode_line_parameters(line_300_8n1), (LineSetting{300, 'N', 1, 8}));
  EXPECT_EQ(decode_line_parameters(line_1200_8n1), (LineSetting{1200, 'N', 1, 8}));
}

TEST(DecodeLineParameters, EveryCodeOfEveryField) {
  // Each field on its own, with every code; all 256 parameter bytes are built from them so a
  // field that leaks into its neighbour shows up.
  const int speeds[8] = {110, 150, 300, 600, 1200, 2400, 4800, 9600};
  const char parities[4] = {'N', 'O', 'N', 'E'};
  const int stops[2] = {1, 2};
  const int data[4] = {5, 6, 7, 8};
  for (unsigned s = 0; s < 8; ++s) {
    for (unsigned p = 0; p < 4; ++p) {
      for (unsigned t = 0; t < 2; ++t) {
        for (unsigned d = 0; d < 4; ++d) {
          const auto byte = static_cast<std::uint8_t>(s << 5 | p << 3 | t << 2 | d);
          EXPECT_EQ(decode_line_parameters(byte),
                    (LineSetting{speeds[s], parities[p], stops[t], data[d]}))
              << "parameter byte " << int(byte);
        }
      }
    }
  }
}

// A clock on virtual milliseconds: only pauses move it. It refuses to be read endlessly
// without a pause, so a wait that spins fails instead of hanging.
class FakeDelayClock : public DelayClock {
 public:
  explicit FakeDelayClock(std::int64_t start_ms) : ms_(start_ms) {}

  ClockReading now() override {
    ++reads_;
    if (++reads_since_pause_ > 2) ADD_FAILURE() << "clock read again and again without a pause";
    if (reads_since_pause_ > 100) ms_ += 1;  // keep a spinning wait from hanging the test
    return {ms_ / 1000, static_cast<int>(ms_ % 1000)};
  }
  void pause_ms(int ms) override {
    EXPECT_GT(ms, 0);
    reads_since_pause_ = 0;
    ms_ += ms;
  }

  std::int64_t ms() const { return ms_; }
  int reads() const { return reads_; }

 private:
  std::int64_t ms_;
  int reads_ = 0;
  int reads_since_pause_ = 0;
};

// Milliseconds at which the 32-bit count of hundredths (seconds * 100 + ms / 10) has the value
// `count` at the start of a hundredth, in the epoch after `wraps` full turns.
constexpr std::int64_t ms_at_count(std::uint32_t count, std::int64_t wraps = 0) {
  return (static_cast<std::int64_t>(count) + wraps * (std::int64_t{1} << 32)) * 10;
}

struct WaitCase {
  const char* name;
  std::int64_t start_ms;
  std::int32_t count;
  std::int64_t shortest_ms;  // the wait must not end before this
};

TEST(WaitCentiseconds, WaitsAtLeastTheCountAndAtLeastTwelveHundredths) {
  const std::int64_t today = 1'700'000'000'000;  // a present-day wall clock, in ms
  const WaitCase cases[] = {
      {"zero waits the 12-hundredth minimum", today, 0, 120},
      {"negative waits the minimum", today, -5, 120},
      {"5 waits the minimum", today, 5, 120},
      {"11 waits the minimum", today, 11, 120},
      {"12 is the minimum itself", today, 12, 120},
      {"60 before the closing command", today, 60, 600},
      {"100 between wake-up attempts", today, 100, 1000},
      {"across the unsigned 32-bit wrap of the count", ms_at_count(0xFFFF'FFF0u, 3), 60, 600},
      {"across the signed 32-bit wrap of the count", ms_at_count(0x7FFF'FFF0u, 7), 60, 600},
      {"a 12-hundredth wait across the wrap", ms_at_count(0xFFFF'FFFBu), 0, 120},
  };
  for (const auto& c : cases) {
    FakeDelayClock clock(c.start_ms);
    wait_centiseconds(clock, c.count);
    const std::int64_t waited = clock.ms() - c.start_ms;
    EXPECT_GE(waited, c.shortest_ms) << c.name;
    // Ends on time: not late at midnight or at the wrap.
    EXPECT_LE(waited, c.shortest_ms + 5) << c.name;
    // One sleep to the moment the count is due, not a spin nor a run of short naps.
    EXPECT_LE(clock.reads(), 3) << c.name;
  }
}

TEST(WaitCentiseconds, CountsWholeHundredthsOfTheClock) {
  // Started 7 ms into a hundredth, the count reaches start + 12 after 113 ms of real time:
  // the wait is measured in the clock's hundredths, as the radio link always was.
  const std::int64_t start = 1'700'000'000'007;
  FakeDelayClock clock(start);
  wait_centiseconds(clock, 12);
  EXPECT_GE(clock.ms(), 1'700'000'000'120);
  EXPECT_LE(clock.ms(), 1'700'000'000'125);
}

}  // namespace
}  // namespace radioprog
