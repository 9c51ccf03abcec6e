#include "text/field_diff.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/loadable_check.hpp"
#include "format/personality.hpp"

namespace radioprog {
namespace {

using Lines = std::vector<std::string>;

Personality sixteen_channels() {
  Personality p;
  p.set_band_index(3);
  p.set_model_index(1);
  for (int j = 1; j <= 16; ++j) {
    p.channel(j).set_rx_freq(451.0 + 0.0125 * j);
    p.channel(j).set_tx_freq(456.0 + 0.0125 * j);
    p.channel(j).set_rx_squelch(SquelchWord(0xA000 | 1000));
    p.channel(j).set_tx_squelch(SquelchWord(0x2000));
  }
  p.set_tone(1, 0, 1000.0);
  p.set_tone(1, 1, 1200.0);
  p.set_radio_text(1, "Road crew");
  return p;
}

TEST(FieldDiff, AStampedCopyDiffersInLastUsedAndSoftwareIdOnly) {
  const Personality a = sixteen_channels();
  Personality b = a;
  b.set_last_used("12:22:126");
  b.set_software_id('K', '7');
  EXPECT_EQ(field_differences(a, b),
            (Lines{"last_used: \"\" -> \"12:22:126\"", "software_id: \"\" -> \"K7\""}));
  EXPECT_EQ(field_differences(a, a), Lines{});
}

TEST(FieldDiff, AChangedChannelIsNamedAsInTheTextForm) {
  Personality a = sixteen_channels();
  a.channel(5).set_rx_freq(451.0125);
  Personality b = a;
  b.channel(5).set_rx_freq(451.025);
  b.channel(5).set_rx_squelch(SquelchWord(0x6013));
  b.channel(7).set_channel_flags(ChannelFlags(0x8000));
  EXPECT_EQ(field_differences(a, b),
            (Lines{"channel 5 rx: 451.0125 -> 451.025",
                   "channel 5 rx_squelch: \"tone 100.0, 6.25 kHz\" -> \"digital 023, 6.25 kHz\"",
                   "channel 7 flag_bits_8_15: (absent) -> raw 0x8000"}));
}

// A signaling NaN and the quiet NaN with the same payload are different bytes; on 32-bit x86,
// read through a double, both would show as the quiet one and the difference would be lost.
TEST(FieldDiff, NaNsThatDifferInTheQuietBitDiffer) {
  Personality a = sixteen_channels();
  a.channel(4).set_tx_freq_bits(0x7FF0'0000'0000'0001);
  a.set_tone_bits(2, 1, 0xFFF0'0000'0000'0002);
  Personality b = a;
  b.channel(4).set_tx_freq_bits(0x7FF8'0000'0000'0001);
  b.set_tone_bits(2, 1, 0xFFF8'0000'0000'0002);
  EXPECT_EQ(field_differences(a, b),
            (Lines{"tone table 2 b: raw 020000000000F0FF -> raw 020000000000F8FF",
                   "channel 4 tx: raw 010000000000F07F -> raw 010000000000F87F"}));
}

TEST(FieldDiff, LoadedComparesWhatTheRadioHolds) {
  const Personality a = sixteen_channels();
  Personality b = a;
  b.set_last_used("1:1:100");
  b.set_radio_text(2, "not in the radio");
  b.set_scan_hang_ms(2000);          // a zero is sent as 2000
  b.set_tone(1, 0, 1000.5);          // the same period count in the radio
  b.channel(20).set_rx_freq(160.0);  // above the model's count
  EXPECT_NE(field_differences(a, b), Lines{});
  EXPECT_EQ(field_differences(as_loaded(a), as_loaded(b)), Lines{});
  b.channel(3).set_tx_freq(456.05);
  EXPECT_EQ(field_differences(as_loaded(a), as_loaded(b)),
            (Lines{"channel 3 tx: 456.0375 -> 456.05"}));
}

// What a read brings back, loaded again, reads back the same: so a file and what readradio read
// after loading it compare equal with --loaded.
TEST(FieldDiff, ALoadedPersonalityLoadsToItself) {
  std::mt19937_64 engine(5);
  int compared = 0;
  for (int n = 0; n < 3000; ++n) {
    Personality p;
    for (auto& b : p.bytes())
      b = static_cast<std::uint8_t>(engine());
    p.set_model_index(static_cast<std::uint8_t>(n % 4));
    p.set_band_index(static_cast<std::uint8_t>(n % 5));  // band 5 is read on another multiplier
    p.set_carrier_control_timer(static_cast<std::uint8_t>(engine() % 16));
    for (int t = 1; t <= 3; ++t)
      for (int k = 0; k < 4; ++k)
        p.set_tone(t, k, static_cast<double>(engine() % 30000) / 10.0);
    for (int j = 1; j <= 128; ++j) {
      const double base = p.band_index() < 2 ? 140.0 : 410.0;
      p.channel(j).set_rx_freq(base + static_cast<double>(engine() % 3000) * 0.00625);
      p.channel(j).set_tx_freq(engine() % 8 ? base + static_cast<double>(engine() % 3000) * 0.005
                                            : 0.0);
    }
    if (!check_loadable(p).empty()) continue;
    ++compared;
    const Personality once = as_loaded(p);
    ASSERT_EQ(field_differences(once, as_loaded(once)), Lines{}) << "file " << n;
  }
  EXPECT_GT(compared, 2000);
}

}  // namespace
}  // namespace radioprog
