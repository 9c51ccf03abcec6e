/*
 * Tests that build whole images from personality records and check them at fixed byte positions.
 * Most start from one plain 16-channel record, change a field or two, and compare single bytes or
 * byte ranges with values written out by hand. Two use fixed-seed random records: one checks only
 * the bytes and bits that must stay constant or zero, the other compares tone and channel blocks
 * with a long double reference. The builder leaves the checksum out, so tests that look at a
 * stored one must call store_image_checksum after building.
 */
#include "codec/image_builder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "codec/long_double_reference.hpp"

namespace radioprog {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies bytes out so that gtest can compare and print them as a vector. Nothing checks the
// bounds: first + count must stay within the image.
Bytes range(const RadioImage& image, std::size_t first, std::size_t count) {
  return Bytes(image.bytes().begin() + first, image.bytes().begin() + first + count);
}

// The baseline record. With all else zero its byte 1 is 0x3F: band 1 gives code 3 in the high
// nibble, and no timer gives 0xF in the low one.
Personality sixteen_channel_band_1() {
  Personality p;
  p.set_model_index(1);
  p.set_band_index(1);
  return p;
}

TEST(ImageBuilder, RadioWideBytesOfTheExamples) {
  struct Case {
    const char* name;
    std::function<void(Personality&)> setup;
    Bytes expected;
  };
  // In the second case band 5 with timer 1 gives (5 + 2) << 4 | 0 = 0x70. Option select 3 gives
  // 0xC0, and options 0x07 add bit 5 and clear the two inverted bits 4 and 3, so byte 5 is 0xE0.
  // 1500 ms is 0x05DC, high byte first.
  const Case cases[] = {
      {"everything zero: no timer, options off, default scan hang",
       [](Personality&) {},
       {0x2A, 0x3F, 0x00, 0x00, 0x10, 0x18, 0x07, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x07, 0xD0,
        0x00}},
      {"options on, timer 1, band 5, selected channel, 1500 ms",
       [](Personality& p) {
         p.set_options(0x07);
         p.set_carrier_control_timer(1);
         p.set_band_index(5);
         p.set_option_select(3);
         p.set_scan_hang_ms(1500);
       },
       {0x2A, 0x70, 0x00, 0x00, 0x10, 0xE0, 0x07, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x05, 0xDC,
        0x00}},
  };
  for (const auto& c : cases) {
    Personality p = sixteen_channel_band_1();
    c.setup(p);
    EXPECT_EQ(range(build_radio_image(p), 0, 16), c.expected) << c.name;
  }
}

TEST(ImageBuilder, EachRadioWideFieldGoesToItsByte) {
  struct Case {
    const char* name;
    std::function<void(Personality&)> setup;
    std::size_t byte;
    std::uint8_t expected;
  };
  // Expected values differ from the baseline's 0x3F in byte 1 and 0x18 in byte 5. Timer 20 shows
  // the overflow: 20 - 1 = 0x13, and 0x13 | 0x30 = 0x33, so the extra bit falls on one that band
  // code 3 already has set.
  const Case cases[] = {
      {"band 0", [](Personality& p) { p.set_band_index(0); }, 1, 0x2F},
      {"band 2", [](Personality& p) { p.set_band_index(2); }, 1, 0x4F},
      {"band 4", [](Personality& p) { p.set_band_index(4); }, 1, 0x6F},
      {"band above 5 leaves the band nibble 0", [](Personality& p) { p.set_band_index(6); }, 1,
       0x0F},
      {"timer 15 is code 14", [](Personality& p) { p.set_carrier_control_timer(15); }, 1, 0x3E},
      {"timer 16 gives the code of no timer",
       [](Personality& p) { p.set_carrier_control_timer(16); }, 1, 0x3F},
      {"timer 20 runs into the band nibble",
       [](Personality& p) { p.set_carrier_control_timer(20); }, 1, 0x33},
      {"2-channel model", [](Personality& p) { p.set_model_index(0); }, 4, 2},
      {"128-channel model", [](Personality& p) { p.set_model_index(2); }, 4, 128},
      {"4-channel model", [](Personality& p) { p.set_model_index(3); }, 4, 4},
      {"unknown model has no channel count", [](Personality& p) { p.set_model_index(4); }, 4, 0},
      {"option select 1 is front programmable", [](Personality& p) { p.set_option_select(1); }, 5,
       0x18},
      {"option select 2 is fixed", [](Personality& p) { p.set_option_select(2); }, 5, 0x98},
      {"option select above 3 is front programmable",
       [](Personality& p) { p.set_option_select(4); }, 5, 0x18},
      {"hang after PTT release on clears bit 4", [](Personality& p) { p.set_options(0x01); }, 5,
       0x08},
      {"scan for Squelchsentry on clears bit 3", [](Personality& p) { p.set_options(0x02); }, 5,
       0x10},
      {"on-hook transmit on the receive channel sets bit 5",
       [](Personality& p) { p.set_options(0x04); }, 5, 0x38},
      {"JX flags and the options high byte do not reach byte 5",
       [](Personality& p) { p.set_options(0xFF38); }, 5, 0x18},
      {"scan hang high byte first", [](Personality& p) { p.set_scan_hang_ms(0x1234); }, 13, 0x12},
      {"scan hang low byte second", [](Personality& p) { p.set_scan_hang_ms(0x1234); }, 14, 0x34},
  };
  for (const auto& c : cases) {
    // A fresh record for each case, so no setting carries over; setup runs last and may replace
    // the baseline's model or band.
    Personality p = sixteen_channel_band_1();
    c.setup(p);
    EXPECT_EQ(build_radio_image(p).byte(c.byte), c.expected) << c.name;
  }
}

TEST(ImageBuilder, ChecksumsOfTheEmptyPersonalities) {
  Personality p = sixteen_channel_band_1();
  RadioImage image = build_radio_image(p);
  // Three tone table blocks whose only non-zero bytes are the format byte and the constants.
  const Bytes empty_entry{0x00, 0x00, 0x02, 0x2C, 0x00, 0x64, 0x01, 0x96, 0x00, 0x32};
  // Each block is 48 bytes: 8 leading bytes, the last of them the format byte (0x80 for not JX),
  // then four 10-byte entries.
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(range(image, 112 + 48 * t, 8), (Bytes{0, 0, 0, 0, 0, 0, 0, 0x80}));
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(range(image, 120 + 48 * t + 10 * k, 10), empty_entry);
  }
  // The checksum sits right behind the last channel block, high byte first: 256 + 16 x 10 = 416
  // here, and 256 + 128 x 10 = 1536 for the 128-channel model below.
  store_image_checksum(image, 1);
  EXPECT_EQ(image.byte(416), 0x13);
  EXPECT_EQ(image.byte(417), 0x2C);

  // The same record as a 128-channel radio loses its tone tables. Each empty block adds up to
  // 1516, so the sum drops by 3 x 1516 = 4548 and gains 128 - 16 = 112 from the channel count:
  // 0x132C - 4436 = 0x01D8.
  p.set_model_index(2);
  image = build_radio_image(p);
  EXPECT_EQ(range(image, 112, 144), Bytes(144, 0));
  store_image_checksum(image, 2);
  EXPECT_EQ(image.byte(1536), 0x01);
  EXPECT_EQ(image.byte(1537), 0xD8);
}

TEST(ImageBuilder, ModeTableIsCopiedAndLeftOutOfTheChecksum) {
  Personality p = sixteen_channel_band_1();
  const RadioImage plain = build_radio_image(p);
  // Each of the 32 bytes gets a different value, the high nibble naming the column and the low one
  // the mode, so swapped columns or shifted rows would show.
  for (int m = 1; m <= 8; ++m) {
    p.set_mode_byte_a(m, static_cast<std::uint8_t>(0x10 + m));
    p.set_mode_byte_b(m, static_cast<std::uint8_t>(0x20 + m));
    p.set_mode_byte_c(m, static_cast<std::uint8_t>(0x30 + m));
    p.set_mode_channel(m, static_cast<std::uint8_t>(0xF0 + m));
  }
  const RadioImage image = build_radio_image(p);
  for (int m = 1; m <= 8; ++m) {
    const std::uint8_t mm = static_cast<std::uint8_t>(m);
    EXPECT_EQ(range(image, 16 + 4 * (m - 1), 4),
              (Bytes{static_cast<std::uint8_t>(0x10 + mm), static_cast<std::uint8_t>(0x20 + mm),
                     static_cast<std::uint8_t>(0x30 + mm), static_cast<std::uint8_t>(0xF0 + mm)}))
        << "mode " << m;
  }
  // Equal sums although all 32 mode bytes differ between the two images, which were built from
  // otherwise equal records.
  EXPECT_EQ(image_checksum(image, small_image_geometry),
            image_checksum(plain, small_image_geometry));
}

TEST(ImageBuilder, ChannelDecodeFlags) {
  struct Case {
    const char* name;
    std::uint16_t flags;
    int jx_table;  // 0: no table in JX format
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"S Q I G with a JX table", 0x00F1, 1, 0x0F},
      {"S Q I G with a table not in JX format", 0x00F1, 0, 0x0D},
      {"S Q I G without a table", 0x00F0, 1, 0x09},
      {"the channel's own table decides (table 3 JX)", 0x00F3, 3, 0x0F},
      {"another table's JX flag does not count", 0x00F3, 1, 0x0D},
      {"table 2 JX, G only", 0x0082, 2, 0x02},
      {"table 2 not JX, S only", 0x0012, 0, 0x00},
      {"Q only", 0x0020, 0, 0x08},
      {"I only", 0x0040, 0, 0x01},
      {"Seqcall, CCT and bits 8-15 do not count", 0xFF0D, 1, 0x00},
  };
  for (const auto& c : cases) {
    for (const std::uint8_t model : std::to_array<std::uint8_t>({0, 1, 2, 3})) {
      // Channels 9 and 16 lie beyond the 2- and 4-channel radios, yet their decode flags must
      // still be written.
      for (int j : {1, 9, 16}) {
        Personality p = sixteen_channel_band_1();
        p.set_model_index(model);
        if (c.jx_table != 0) p.set_jx_format(c.jx_table, true);
        p.channel(j).set_channel_flags(ChannelFlags(c.flags));
        const RadioImage image = build_radio_image(p);
        EXPECT_EQ(image.radio_wide().decode_flags(j), c.expected)
            << c.name << ", model " << int{model} << ", channel " << j;
      }
    }
  }
  // Channel 17 of a 128-channel radio has no decode flags byte.
  Personality without = sixteen_channel_band_1();
  // Comparing whole images also shows that these flag bits leave no trace in channel 17's own
  // block, which a 128-channel image does contain.
  without.set_model_index(2);
  Personality with = without;
  with.channel(17).set_channel_flags(ChannelFlags(0x00F0));
  EXPECT_EQ(build_radio_image(with), build_radio_image(without));
}

// Every record holds a channel; only the model's channels reach the image.
TEST(ImageBuilder, ChannelBlocksOnlyForTheModelsChannels) {
  struct Case {
    std::uint8_t model;
    int channels;
  };
  // Model 9 is no known model and must give no channel blocks at all.
  for (const auto& c : {Case{0, 2}, Case{1, 16}, Case{2, 128}, Case{3, 4}, Case{9, 0}}) {
    Personality p = sixteen_channel_band_1();
    p.set_model_index(c.model);
    // All 128 records are filled whatever the model, so a block written beyond the model's count
    // would not be zero.
    for (int j = 1; j <= 128; ++j) {
      p.channel(j).set_rx_freq(155.0);
      p.channel(j).set_tx_freq(150.0 + 0.005 * j);
    }
    const RadioImage image = build_radio_image(p);
    for (int j = 1; j <= 128; ++j) {
      const Bytes block = range(image, channel_block_offset(j), 10);
      if (j <= c.channels) {
        // The transmit frequency in 5 kHz steps is 30000 + j, split over bytes 6 and 7; this is
        // the low byte. Channel 1 gives 30001 = 0x7531, so 0x75 and 0x31. The receive bytes are
        // the same for each channel.
        const auto divisor = static_cast<std::uint8_t>((30000 + j) & 0xFF);
        EXPECT_EQ(block, (Bytes{0x05, 0x9C, 0x40, 0x00, 0x00, 0x05,
                                static_cast<std::uint8_t>((30000 + j) >> 8), divisor, 0x00, 0x00}))
            << "model " << int{c.model} << ", channel " << j;
      } else {
        EXPECT_EQ(block, Bytes(10, 0)) << "model " << int{c.model} << ", channel " << j;
      }
    }
  }
}

TEST(ImageBuilder, ToneTablesOnlyForTwoAndSixteenChannelRadios) {
  for (const std::uint8_t model : std::to_array<std::uint8_t>({0, 1, 2, 3, 7})) {
    Personality p = sixteen_channel_band_1();
    p.set_model_index(model);
    for (int t = 1; t <= 3; ++t) {
      for (int k = 0; k < 4; ++k)
        p.set_tone(t, k, 1000.0 + 100 * k);
    }
    // The three 48-byte blocks together, bytes 112 to 255, just below the first channel block.
    const Bytes tone_area = range(build_radio_image(p), 112, 144);
    if (model <= 1) {
      EXPECT_EQ(tone_area[0], 14) << int{model};  // table 1 B and D repeat count, B = 1100 Hz
      EXPECT_EQ(tone_area[7], 0x80) << int{model};
    } else {
      EXPECT_EQ(tone_area, Bytes(144, 0)) << int{model};
    }
  }
}

TEST(ImageBuilder, ToneDRuleChangesOnlyTheBuildersCopy) {
  Personality p = sixteen_channel_band_1();
  p.set_tone(1, 1, 1000.0);
  p.set_tone(1, 3, 2805.0);  // table 1 not in JX format: D is sent as B
  p.set_jx_format(2, true);
  p.set_tone(2, 1, 1000.0);
  p.set_tone(2, 3, 2805.0);  // table 2 in JX format: D is sent as stored
  const Personality before = p;
  const RadioImage image = build_radio_image(p);
  EXPECT_EQ(p, before);
  // Entry k starts at 8 + 10k in its block, so 38 is tone D and 18 is tone B.
  EXPECT_EQ(range(image, 112 + 38, 10), range(image, 112 + 18, 10));
  // Low byte first this is 0xFFC9, the ones' complement of 54. (54 + 1) x 6 = 330 ticks, less a
  // small fine adjustment, is the period of 2805 Hz; 1000 Hz would give another word.
  EXPECT_EQ(range(image, 160 + 38, 2), (Bytes{0xC9, 0xFF}));
}

// Personalities of random bytes: whatever the record holds, the image keeps its constant
// bytes, its zero bytes and its size, and building it is memory-safe.
TEST(ImageBuilder, RandomRecordsKeepConstantsAndZeros) {
  std::mt19937_64 rng(8);
  for (int round = 0; round < 3000; ++round) {
    Personality p;
    for (auto& b : p.bytes())
      b = static_cast<std::uint8_t>(rng());
    // A random model byte would seldom be a known model, so it is drawn from 0 to 4; 4 covers the
    // unknown one, with no channels and no tones.
    p.set_model_index(static_cast<std::uint8_t>(rng() % 5));
    const RadioImage image = build_radio_image(p);
    const auto count = model_channel_count(p.model_index()).value_or(0);
    const auto geometry = image_geometry_for_model(p.model_index());
    const std::uint8_t model = p.model_index();
    EXPECT_EQ(range(image, 0, 1), Bytes{0x2A});
    EXPECT_EQ(range(image, 2, 2), Bytes(2, 0));
    EXPECT_EQ(range(image, 6, 7), (Bytes{7, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(image.byte(15), 0);
    EXPECT_EQ(image.byte(5) & 0x07, 0);
    EXPECT_EQ(range(image, 48, 48), Bytes(48, 0));
    // Decode flags use only the low nibble of their byte, even with random flags words.
    for (std::size_t i = 96; i < 112; ++i)
      EXPECT_EQ(image.byte(i) & 0xF0, 0) << i;
    if (model <= 1) {
      for (int t = 0; t < 3; ++t) {
        for (int k = 0; k < 4; ++k) {
          const std::size_t e = tone_table_block_at(t + 1) + tone_entries_in_block +
                                tone_entry_size * static_cast<std::size_t>(k);
          // Bytes 0-1 (the period word) and the high nibble of byte 8 (the fine adjustment) vary
          // with the tone; the rest of an entry is constant.
          EXPECT_EQ(range(image, e + 2, 6), (Bytes{2, 44, 0, 100, 1, 150}));
          EXPECT_EQ(image.byte(e + 8) & 0x0F, 0);
          EXPECT_EQ(image.byte(e + 9), 50);
        }
      }
    } else {
      EXPECT_EQ(range(image, tone_table_block_offset, 3 * tone_table_block_size),
                Bytes(3 * tone_table_block_size, 0));
    }
    for (int j = 1; j <= 128; ++j) {
      const std::size_t o = channel_block_offset(j);
      if (j > count) {
        EXPECT_EQ(range(image, o, 10), Bytes(10, 0)) << "channel " << j;
      } else {
        // These masks pick the bits of a channel block that must stay clear whatever the
        // frequencies, squelch words and flags hold.
        EXPECT_EQ(image.byte(o) & 0x18, 0);
        EXPECT_EQ(image.byte(o + 4) & 0x10, 0);
        EXPECT_EQ(image.byte(o + 5) & 0x68, 0);
      }
    }
    for (std::size_t i = geometry.checksum_last + 1; i < image.bytes().size(); ++i) {
      // ASSERT ends the test at the first stray byte, where EXPECT could report hundreds for one
      // fault.
      ASSERT_EQ(image.byte(i), 0) << "byte " << i << ", model " << int{model};
    }
  }
}

// Whole images of random, loadable-looking personalities against the x87 reference blocks.
TEST(ImageBuilderAgainstX87, RandomPersonalitiesMatchTheLongDoubleReference) {
  if (!reference::available()) GTEST_SKIP() << "long double is not the x87 80-bit type here";
  std::mt19937_64 rng(2718);
  std::uniform_real_distribution<double> hz(5.0, 5000.0);
  // Both arrays are indexed by the band, so each frequency is drawn from the range of the record's
  // own band.
  const double band_low[] = {136.0, 150.0, 403.0, 440.0, 470.0, 60.0};
  const double band_high[] = {153.0, 174.0, 440.0, 470.0, 512.0, 600.0};
  for (int round = 0; round < 400; ++round) {
    Personality p;
    const auto band = static_cast<std::uint8_t>(rng() % 6);
    const auto model = static_cast<std::uint8_t>(rng() % 4);
    p.set_band_index(band);
    p.set_model_index(model);
    // Six bits: the three radio options and the JX flags of the three tables.
    p.set_options(static_cast<std::uint16_t>(rng() & 0x3F));
    for (int t = 1; t <= 3; ++t) {
      for (int k = 0; k < 4; ++k) {
        const double f = hz(rng);
        // About a quarter of the tones are absent, and the others are split evenly between whole
        // and fractional hertz.
        p.set_tone(t, k, rng() % 4 == 0 ? 0.0 : rng() % 2 ? std::floor(f) : f);
      }
    }
    std::uniform_real_distribution<double> mhz(band_low[band], band_high[band]);
    for (int j = 1; j <= 128; ++j) {
      auto c = p.channel(j);
      const bool fine = rng() % 2;
      const double raster = fine ? 0.00625 : 0.005;
      // Bit 13 is cleared from the random word and set again from `fine`, in both squelch words,
      // so that it agrees with the 6.25 or 5 kHz raster the frequencies are rounded to.
      c.set_rx_squelch(SquelchWord(static_cast<std::uint16_t>((rng() & 0xDFFF) | (fine << 13))));
      c.set_tx_squelch(SquelchWord(static_cast<std::uint16_t>((rng() & 0xDFFF) | (fine << 13))));
      c.set_rx_freq(std::round(mhz(rng) / raster) * raster);
      // One channel in eight has no transmit frequency, to cover that path too.
      c.set_tx_freq(rng() % 8 == 0 ? 0.0 : std::round(mhz(rng) / raster) * raster);
      c.set_channel_flags(ChannelFlags(static_cast<std::uint16_t>(rng())));
    }
    RadioImage image = build_radio_image(p);
    if (model <= 1) {
      for (int t = 1; t <= 3; ++t) {
        const bool jx = p.jx_format(t);
        // The expected tones apply the tone D rule here, because the record keeps D as stored:
        // without JX format the fourth entry must be tone B.
        const std::array<double, 4> tones{p.tone(t, 0), p.tone(t, 1), p.tone(t, 2),
                                          jx ? p.tone(t, 3) : p.tone(t, 1)};
        const auto expected = reference::tone_block(tones, jx);
        EXPECT_EQ(range(image, 112 + 48 * (t - 1), 48), Bytes(expected.begin(), expected.end()))
            << "round " << round << ", table " << t;
      }
    }
    // Dereferencing is fine because the model was drawn from 0 to 3, all of which have a channel
    // count.
    for (int j = 1; j <= *model_channel_count(model); ++j) {
      const auto c = p.channel(j);
      const auto expected =
          reference::channel_block({c.rx_freq(), c.tx_freq(), c.rx_squelch().word(),
                                    c.tx_squelch().word(), c.channel_flags().word()},
                                   band);
      EXPECT_EQ(range(image, channel_block_offset(j), 10), Bytes(expected.begin(), expected.end()))
          << "round " << round << ", channel " << j;
    }
    // Stored only after the block comparisons, then checked with the geometry of the same model.
    store_image_checksum(image, model);
    EXPECT_TRUE(image_checksum_matches(image, image_geometry_for_model(model)));
  }
}

}  // namespace
}  // namespace radioprog
