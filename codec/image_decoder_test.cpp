#include "codec/image_decoder.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace radioprog {
namespace {

using ByteAt = std::pair<std::size_t, std::uint8_t>;

// A 16-channel image (no channel data) with the given bytes set on top.
RadioImage image_with(std::vector<ByteAt> bytes, std::uint8_t channel_count = 16) {
  RadioImage image;
  image.radio_wide().set_channel_count(channel_count);
  for (const auto& [offset, value] : bytes)
    image.set_byte(offset, value);
  return image;
}

constexpr RadioId no_id{};

// Offsets of tone table block t (0-2) and its tone entry k (0-3).
constexpr std::size_t block(int t) {
  return tone_table_block_at(t + 1);
}
constexpr std::size_t entry(int t, int k) {
  return block(t) + tone_entries_in_block + tone_entry_size * static_cast<std::size_t>(k);
}

void set_tone_entry(RadioImage& image, int t, int k, std::uint16_t word, std::uint8_t fine) {
  const auto e = image.tone_table_block(t + 1).entry(k);
  e.set_period_word(word);
  e.set_fine_adjustment(fine);
}

TEST(RadioWideDecoding, BandAndTimerNibbles) {
  struct Case {
    std::uint8_t byte1;
    std::uint8_t band;
    std::uint8_t timer;
  };
  const Case cases[] = {
      {0x3F, 1, 0},   // band code 3, no timer
      {0x20, 0, 1},   // lowest band code, timer code 0 is one half-minute
      {0x8E, 0, 15},  // band nibble 8 out of range leaves band 0; timer code 14 is 15
      {0x7A, 5, 11},  // highest band code
      {0x1F, 0, 0},   // band nibble 1 out of range
      {0x45, 2, 6},
  };
  for (const auto& c : cases) {
    const Personality p = personality_from_image(image_with({{1, c.byte1}}), no_id);
    EXPECT_EQ(p.band_index(), c.band) << std::hex << int(c.byte1);
    EXPECT_EQ(p.carrier_control_timer(), c.timer) << std::hex << int(c.byte1);
  }
}

TEST(RadioWideDecoding, ModelFromChannelCount) {
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {{2, 0},    {16, 1}, {128, 2}, {4, 3},
                                                         {0x05, 0}, {0, 0},  {0xFF, 0}};
  for (const auto& [count, model] : cases) {
    EXPECT_EQ(personality_from_image(image_with({}, count), no_id).model_index(), model)
        << int(count);
  }
}

TEST(RadioWideDecoding, OptionByte) {
  struct Case {
    std::uint8_t byte5;
    std::uint8_t option_select;
    std::uint16_t options;  // with no tone table in JX format
  };
  const Case cases[] = {
      {0x00, 0, 0x0003},  // "no hang" and "no scan" clear: both options on
      {0xF8, 3, 0x0004},  // everything set: on-hook on the receive channel, both inverted bits off
      {0x40, 1, 0x0003},  // code 01 is returned as it is
      {0x80, 2, 0x0003}, {0x10, 0, 0x0002},  // no hang after PTT release
      {0x08, 0, 0x0001},                     // no scan for Squelchsentry
      {0x07, 0, 0x0003},                     // bits 2-0 mean nothing
  };
  for (const auto& c : cases) {
    // 128 channels: no tone tables, so the format bits stay clear.
    const Personality p = personality_from_image(image_with({{5, c.byte5}}, 128), no_id);
    EXPECT_EQ(p.option_select(), c.option_select) << std::hex << int(c.byte5);
    EXPECT_EQ(p.options(), c.options) << std::hex << int(c.byte5);
  }
}

TEST(RadioWideDecoding, ScanHangTimeIsHighByteFirst) {
  EXPECT_EQ(personality_from_image(image_with({{13, 0x07}, {14, 0xD0}}), no_id).scan_hang_ms(),
            2000);
  EXPECT_EQ(personality_from_image(image_with({{13, 0x12}, {14, 0x34}}), no_id).scan_hang_ms(),
            0x1234);
  // Stored little-endian in the record.
  const Personality p = personality_from_image(image_with({{13, 0x12}, {14, 0x34}}), no_id);
  EXPECT_EQ(p.bytes()[38], 0x34);
  EXPECT_EQ(p.bytes()[39], 0x12);
}

TEST(RadioWideDecoding, SoftwareIdFromRadioIdBytesTwoAndThree) {
  const Personality zero = personality_from_image(image_with({}), no_id);
  EXPECT_EQ(zero.bytes()[147], 0);
  EXPECT_EQ(zero.bytes()[148], 0);
  EXPECT_EQ(zero.software_id(), "");

  const Personality p = personality_from_image(image_with({}), RadioId{'w', 'x', 'Y', 'Z'});
  EXPECT_EQ(p.software_id(), "YZ");
  EXPECT_EQ(p.bytes()[149], 0);
}

TEST(RadioWideDecoding, FieldsTheImageDoesNotHoldStayZero) {
  // Every byte of the image set: whatever the decoder does not write must still be zero.
  RadioImage image;
  for (auto& b : image.bytes())
    b = 0xFF;
  image.set_byte(4, 2);
  const Personality p = personality_from_image(image, RadioId{1, 2, 3, 4});
  const auto& bytes = p.bytes();
  for (std::size_t i = 136; i <= 146; ++i)
    EXPECT_EQ(bytes[i], 0) << "last_used byte " << i;
  EXPECT_EQ(bytes[149], 0);
  for (std::size_t i = 150; i <= 401; ++i)
    EXPECT_EQ(bytes[i], 0) << "radio_text byte " << i;
  EXPECT_EQ(p.options() & 0xFFC0, 0);
  for (int record = 3; record <= 128; ++record) {
    for (std::size_t i = 0; i < channel_record_size; ++i) {
      ASSERT_EQ(bytes[402 + 22 * (record - 1) + i], 0) << "record " << record;
    }
  }
  // Channel flags bits 8-15 are never written.
  EXPECT_EQ(p.channel(1).channel_flags().word() & 0xFF00, 0);
}

TEST(ToneDecoding, ToneFromEntry) {
  struct Case {
    std::uint16_t word;
    unsigned fine;
    double tone;
    const char* what;
  };
  const Case cases[] = {
      // Exact bits: computing 1 / (1.0852e-06 (6M - r)) in one go differs in the last bit.
      {0xFF66, 3, 0x1.f443fa7ddc498p+9, "1000 Hz reads back as about 1000.53 Hz"},
      {0xFA00, 1, 0x1.8ffecaac79929p+6, "100 Hz reads back as about 99.9988 Hz"},
      {0x0000, 0, 0.0, "no tone"},
      {0x0000, 15, 0.0, "no tone whatever the fine adjustment"},
      {0x8000, 0, 0x1.2bf6c2b277961p+2, "count 32767: a very low positive tone"},
      {0x0001, 0, 0x1.2bf7eeaa66407p+1, "count 65534: taken unsigned, not negative"},
      {0xFFFF, 6, 0.0, "period of zero ticks"},
      {0xFFFE, 12, 0.0, "period of zero ticks"},
  };
  for (const auto& c : cases) {
    const double tone = tone_from_entry(c.word, c.fine);
    EXPECT_EQ(tone, c.tone) << c.what;
    EXPECT_FALSE(std::signbit(tone)) << c.what;
  }
  EXPECT_NEAR(tone_from_entry(0xFF66, 3), 1000.53, 0.005);
  EXPECT_NEAR(tone_from_entry(0xFA00, 1), 99.9988, 0.0001);
}

// The same bits on every target: entries whose tone an x87 unit (32-bit x86, FLT_EVAL_METHOD 2)
// computing in plain doubles gets one unit off in the last bit. Expected: the double bits of
// a = -r / 6, p = (M + a) x 1.0852e-06, (1 / p) / 6, each rounded to double (x86-64 SSE2).
TEST(ToneDecoding, SameBitsOnEveryTarget) {
  struct Case {
    std::uint16_t word;
    unsigned fine;
    std::uint64_t tone_bits;
  };
  const Case cases[] = {
      {0xF549, 3, 0x404c00122c91c45b},   // about 56 Hz
      {0xFF99, 4, 0x4097732fbde65373},   // 1500 Hz as the writer stores it
      {0xFFB3, 1, 0x409f3b9137c9d053},   // 2000 Hz as the writer stores it
      {0xFA00, 14, 0x405908f7445d70d7},  // near 100 Hz
      {0xFE00, 3, 0x4072c41d32741666},  {0xFD00, 1, 0x4069009e7b3b7a79},
      {0xF4F4, 9, 0x404b2b0b853a3ec7},  {0xDB9F, 9, 0x40307e662ca58a17},
      {0xC497, 7, 0x4024329b8c6e40e8},  {0x4C4F, 4, 0x400ab5aab7dde77f},
      {0x0001, 1, 0x4002bf820a9485b8},  // count 65534, taken unsigned
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(tone_from_entry(c.word, c.fine)), c.tone_bits)
        << std::hex << "word " << c.word << " fine " << c.fine;
  }
  // Through the whole decoder too: table 2, tone C.
  const Personality p = personality_from_image(
      image_with({{entry(1, 2), 0x49}, {entry(1, 2) + 1, 0xF5}, {entry(1, 2) + 8, 0x30}}), no_id);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(p.tone(2, 2)), 0x404c00122c91c45bu);
}

TEST(ToneDecoding, EachToneTakesItsOwnEntryAndFineAdjustment) {
  RadioImage image = image_with({});
  const std::uint16_t words[4] = {0xFF66, 0xFA00, 0xFE00, 0xFD00};
  for (int t = 0; t < 3; ++t) {
    for (int k = 0; k < 4; ++k) {
      set_tone_entry(image, t, k, static_cast<std::uint16_t>(words[k] + t),
                     static_cast<std::uint8_t>(k + 1));
    }
  }
  // The low nibble of the fine adjustment byte is not part of it.
  image.set_byte(entry(1, 2) + fine_in_entry,
                 static_cast<std::uint8_t>(image.byte(entry(1, 2) + fine_in_entry) | 0x0F));
  const Personality p = personality_from_image(image, no_id);
  for (int t = 0; t < 3; ++t) {
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(p.tone(t + 1, k), tone_from_entry(static_cast<std::uint16_t>(words[k] + t),
                                                  static_cast<unsigned>(k + 1)))
          << "table " << t + 1 << " tone " << k;
    }
  }
}

TEST(ToneDecoding, FormatByteZeroMeansJxFormat) {
  struct Case {
    std::uint8_t format[3];
    bool jx[3];
  };
  const Case cases[] = {
      {{0x00, 0x00, 0x00}, {true, true, true}},
      {{0x80, 0x80, 0x80}, {false, false, false}},
      {{0x00, 0x80, 0x01}, {true, false, false}},
      {{0x80, 0x00, 0xFF}, {false, true, false}},
  };
  for (const auto model_count : {std::uint8_t{2}, std::uint8_t{16}}) {
    for (const auto& c : cases) {
      RadioImage image = image_with({}, model_count);
      for (int t = 0; t < 3; ++t)
        image.set_byte(block(t) + format_byte_in_block, c.format[t]);
      const Personality p = personality_from_image(image, no_id);
      for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(p.jx_format(t + 1), c.jx[t]) << int(model_count) << " channels, table " << t + 1;
      }
    }
  }
}

TEST(ToneDecoding, OnlyTwoAndSixteenChannelRadiosHaveToneTables) {
  for (const auto count : {std::uint8_t{128}, std::uint8_t{4}}) {
    RadioImage image = image_with({}, count);
    for (int t = 0; t < 3; ++t) {
      image.set_byte(block(t) + format_byte_in_block, 0x00);
      for (int k = 0; k < 4; ++k)
        set_tone_entry(image, t, k, 0xFF66, 3);
    }
    const Personality p = personality_from_image(image, no_id);
    for (int t = 1; t <= 3; ++t) {
      EXPECT_FALSE(p.jx_format(t)) << int(count);
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(p.tone(t, k), 0.0) << int(count);
    }
    for (std::size_t i = 40; i < 136; ++i)
      EXPECT_EQ(p.bytes()[i], 0) << int(count);
  }
}

TEST(ModeTableDecoding, EntriesCopiedForEveryModel) {
  for (const auto count : {std::uint8_t{2}, std::uint8_t{16}, std::uint8_t{128}, std::uint8_t{4}}) {
    RadioImage image = image_with({}, count);
    for (std::size_t i = 16; i < 48; ++i)
      image.set_byte(i, static_cast<std::uint8_t>(i * 7 + 1));
    const Personality p = personality_from_image(image, no_id);
    for (int m = 1; m <= 8; ++m) {
      const std::size_t e = 16 + 4 * static_cast<std::size_t>(m - 1);
      EXPECT_EQ(p.mode_byte_a(m), image.byte(e + 0)) << int(count) << " mode " << m;
      EXPECT_EQ(p.mode_byte_b(m), image.byte(e + 1)) << int(count) << " mode " << m;
      EXPECT_EQ(p.mode_byte_c(m), image.byte(e + 2)) << int(count) << " mode " << m;
      EXPECT_EQ(p.mode_channel(m), image.byte(e + 3)) << int(count) << " mode " << m;
    }
  }
}

TEST(ImageDecoding, ChannelsUseTheDecodedBandModelAndFormatFlags) {
  // Band 3 (UHF, multiplier 2), 16 channels, table 2 in JX format; channel 1 uses table 2.
  RadioImage image = image_with({{1, 0x5F}});
  image.set_byte(block(0) + format_byte_in_block, 0x80);
  image.set_byte(block(1) + format_byte_in_block, 0x00);
  image.set_byte(block(2) + format_byte_in_block, 0x80);
  const std::uint8_t channel_block[10] = {0x46, 0x81, 0xB1, 0xE8, 0x03,
                                          0x06, 0x91, 0x51, 0xA5, 0x70};
  for (std::size_t i = 0; i < 10; ++i)
    image.set_byte(256 + i, channel_block[i]);
  image.set_byte(96, 0x06);  // decode flags: bits 2 and 1
  const Personality p = personality_from_image(image, no_id);
  EXPECT_DOUBLE_EQ(p.channel(1).rx_freq(), 460.0125);
  EXPECT_DOUBLE_EQ(p.channel(1).tx_freq(), 465.0125);
  // JX format: bit 2 is S and bit 1 is G.
  EXPECT_EQ(p.channel(1).channel_flags().word(), 0x000E | 0x10 | 0x80);
}

}  // namespace
}  // namespace radioprog
