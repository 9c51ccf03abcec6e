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

// The unused halves whose step bit a read back sets on its own, in one line after the others:
// whole channels in runs per mode, halves by name.
TEST(FieldDiff, UnusedHalvesThatDifferOnlyInTheStepBitAreOneLine) {
  Personality a;
  a.set_band_index(1);
  a.set_model_index(2);  // 128 channels, in modes of 16
  a.channel(1).set_tx_freq(150.0);
  Personality b = a;
  const SquelchWord fine = SquelchWord().with_step_6k25(true);
  b.channel(1).set_rx_squelch(fine);  // its receive half is unused
  for (int record = 3; record <= 20; ++record) {
    b.channel(record).set_tx_squelch(fine);
    b.channel(record).set_rx_squelch(fine);
  }
  b.channel(22).set_tx_squelch(fine);
  b.channel(25).set_rx_squelch(SquelchWord(0x2000 | 0x8000 | 1000));  // a tone too: its own line
  EXPECT_EQ(field_differences(a, b),
            (Lines{"mode 2 channel 9 rx_squelch: \"none\" -> \"tone 100.0, 6.25 kHz\"",
                   "mode 1 channel 1 rx, mode 1 channels 3-16, mode 2 channels 1-4, mode 2 "
                   "channel 6 tx (no frequency): only the 6.25 kHz step bit differs, which the "
                   "radio sets on its own"}));
  // A half with a frequency keeps its own line.
  b = a;
  b.channel(1).set_tx_squelch(fine);
  EXPECT_EQ(field_differences(a, b),
            (Lines{"mode 1 channel 1 tx_squelch: \"none\" -> \"none, 6.25 kHz\""}));
}

// --loaded asks whether the radio holds what the first file says: each frequency as the file
// says it, with the reason when the radio would change it.
TEST(FieldDiff, LoadedTellsAFrequencyOrFlagTheRadioWouldNotHoldAsWritten) {
  const SquelchWord fine = SquelchWord().with_step_6k25(true);
  Personality crew;
  crew.set_band_index(3);
  crew.set_model_index(1);
  crew.channel(1).set_tx_freq(465.0125);  // 5 kHz step: the radio takes 465.0100
  crew.channel(1).set_rx_freq(460.0125);
  crew.channel(1).set_rx_squelch(fine);
  crew.channel(2).set_tx_freq(465.025);
  crew.channel(2).set_tx_squelch(fine);
  crew.channel(2).set_channel_flags(ChannelFlags().with_tone_table_number(2));
  const Personality back = as_loaded(crew);  // what a read brings back
  ASSERT_NE(back.channel(1).rx_freq_bits(), crew.channel(1).rx_freq_bits())
      << "the read back's double is another, within half a hertz";
  const Lines expected{
      "channel 1 tx: 465.0125 -> 465.01 because 465.0125 MHz is not on the 10 kHz raster this "
      "UHF radio uses for a 5 kHz step; the radio would use 465.0100 (nearest: 465.010 or "
      "465.020, or set the 6.25 kHz step)",
      "channel 2 tone_table: 2 -> 0 because 2 does not reach the radio without Seqcall decode; "
      "the radio would use no tone table (set seqcall, or tone_table 0)"};
  EXPECT_EQ(loaded_differences(crew, back), expected);
  // The other way round, the reason comes from the second file's findings.
  EXPECT_EQ(loaded_differences(back, crew).size(), 2u);
  EXPECT_NE(loaded_differences(back, crew)[0].find(" because 465.0125 MHz is not on"),
            std::string::npos);
  // A file against itself, and a read back against itself: nothing.
  EXPECT_EQ(loaded_differences(crew, crew), Lines{});
  EXPECT_EQ(loaded_differences(back, back), Lines{});
  // A radio that holds something else still differs, without a reason that does not fit.
  Personality other = back;
  other.channel(1).set_tx_freq(465.5);
  EXPECT_EQ(loaded_differences(crew, other)[0], "channel 1 tx: 465.0125 -> 465.5");
}

TEST(FieldDiff, LoadedBandFiveFrequenciesDifferBecauseTheReadCountsThemOnTwiceTheStep) {
  Personality p;
  p.set_band_index(5);
  p.set_model_index(3);
  p.channel(1).set_tx_freq(300.0);
  EXPECT_EQ(loaded_differences(p, as_loaded(p)),
            (Lines{"channel 1 tx: 300.0 -> 600.0 because a read counts band 5 on twice the step "
                   "that the load counts it on"}));
}

}  // namespace
}  // namespace radioprog
