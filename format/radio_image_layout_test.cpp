// The Radio image's table, read from the layout: each named byte at its offset, each bit at its
// place, the constants with their values. A wrong entry here moves a field the radio reads.
#include "format/radio_image_layout.hpp"

#include <gtest/gtest.h>

#include "format/radio_image.hpp"

namespace radioprog {
namespace {

// Ties the sizes to each other: 16 blocks of 32 bytes make 512, and 64 make 2048.
TEST(RadioImageLayout, SizesAndGeometry) {
  EXPECT_EQ(image_buffer_size, 2050u);
  EXPECT_EQ(link_block_size, 32u);
  EXPECT_EQ(small_image_geometry.size, 512u);
  EXPECT_EQ(small_image_geometry.blocks, 16);
  EXPECT_EQ(small_image_geometry.checksum_last, 415u);
  EXPECT_EQ(large_image_geometry.size, 2048u);
  EXPECT_EQ(large_image_geometry.blocks, 64);
  EXPECT_EQ(large_image_geometry.checksum_last, 1535u);
  EXPECT_EQ(image_geometry_for_image_size(2048).size, 2048u);
  EXPECT_EQ(image_geometry_for_image_size(512).size, 512u);
  // The last channel block ends at L.
  EXPECT_EQ(channel_block_offset(16) + channel_block_size - 1, small_image_geometry.checksum_last);
  // Channel 128 starts at 10 * 128 + 246 = 1526 and its 10 bytes end at 1535, so the checksum
  // follows directly at 1536. A change to the block size or count must move L too.
  EXPECT_EQ(channel_block_offset(128) + channel_block_size - 1, large_image_geometry.checksum_last);
}

TEST(RadioImageLayout, RadioWideBytes) {
  // Expected offsets are written as plain numbers, so a changed constant cannot alter both sides
  // of the comparison.
  const struct {
    const char* name;
    std::size_t offset;
    std::size_t expected;
  } table[] = {
      {"image marker", image_marker_offset, 0},
      {"band and timer", band_timer_offset, 1},
      {"channel count", channel_count_offset, 4},
      {"option byte", option_byte_offset, 5},
      {"constants", radio_constants_offset, 6},
      {"scan hang, high byte", scan_hang_in_image, 13},
      {"mode table", mode_table_offset, 16},
      {"decode flags of channel 0", decode_flags_base, 95},
      {"tone table block 1", tone_table_block_at(1), 112},
      {"tone table block 2", tone_table_block_at(2), 160},
      {"tone table block 3", tone_table_block_at(3), 208},
      {"last tone table byte", tone_table_area_end, 255},
      {"channel block 1", channel_block_offset(1), 256},
      {"channel block 16", channel_block_offset(16), 406},
      {"channel block 128", channel_block_offset(128), 1526},
  };
  // The name is streamed so that a failure tells which row is wrong.
  for (const auto& row : table)
    EXPECT_EQ(row.offset, row.expected) << row.name;
  EXPECT_EQ(image_marker, 0x2A);
  EXPECT_EQ(radio_constants, (std::array<std::uint8_t, 4>{7, 1, 1, 0}));
  EXPECT_EQ(mode_entry_size, 4u);
  EXPECT_EQ(decode_flag_channels, 16);
}

TEST(RadioImageLayout, RadioWideBits) {
  // A new image is all zeros, which the untouched bytes in the expected tables below rely on.
  RadioImage image;
  // The view holds only a pointer into the image, so it must not outlive it. Its setters are const
  // because they change the image's bytes, not the view.
  const RadioWide wide = image.radio_wide();
  wide.set_marker();
  // High nibble 3 is the band code, low nibble 0xF the code for no timer.
  wide.set_band_and_timer(0x3F);
  wide.set_channel_count(16);
  wide.set_option_byte(0b11'1'1'1'000);
  wide.set_constants();
  wide.set_scan_hang_ms(2000);
  // Modes 1 and 8 mark both ends of the table: entry 1 at 16 to 19, entry 8 at 16 + 4 * 7 = 44 to
  // 47.
  wide.set_mode_entry(1, 0xA1, 0xB1, 0xC1, 0x01);
  wide.set_mode_entry(8, 0xA8, 0xB8, 0xC8, 0x08);
  wide.set_decode_flags(1, 0x11);
  wide.set_decode_flags(16, 0x16);
  // Bytes 0 to 14. The option byte 0b11111000 reads 0xF8, and 2000 ms is 0x07D0, high byte first
  // at 13 and 14.
  const std::uint8_t expected_start[] = {0x2A, 0x3F, 0, 0, 16, 0xF8, 7,   1,
                                         1,    0,    0, 0, 0,  0x07, 0xD0};
  for (std::size_t i = 0; i < sizeof expected_start; ++i)
    EXPECT_EQ(image.byte(i), expected_start[i]) << "byte " << i;
  EXPECT_EQ(image.byte(16), 0xA1);
  EXPECT_EQ(image.byte(19), 0x01);
  EXPECT_EQ(image.byte(44), 0xA8);
  EXPECT_EQ(image.byte(47), 0x08);
  EXPECT_EQ(image.byte(96), 0x11);
  EXPECT_EQ(image.byte(111), 0x16);

  // as_const selects the read-only overload, so the getters are tested on the same bytes through
  // the const view.
  const ConstRadioWide read = std::as_const(image).radio_wide();
  EXPECT_EQ(read.band_code(), 3);
  EXPECT_EQ(read.timer_code(), 0x0F);
  EXPECT_EQ(read.option_select_code(), 0b11);
  EXPECT_TRUE(read.on_hook_tx_rec_ch());
  EXPECT_TRUE(read.no_hang_after_ptt());
  EXPECT_TRUE(read.no_scan_squelchsentry());
  EXPECT_EQ(read.scan_hang_ms(), 2000);
  EXPECT_EQ(read.mode_byte_b(8), 0xB8);

  // Each option bit on its own.
  EXPECT_EQ(1u << option_select_shift, 0x40u);
  EXPECT_EQ(1u << on_hook_tx_rec_ch_bit, 0x20u);
  EXPECT_EQ(1u << no_hang_after_ptt_bit, 0x10u);
  EXPECT_EQ(1u << no_scan_squelchsentry_bit, 0x08u);
  EXPECT_EQ(option_select_fixed << option_select_shift, 0x80);
  EXPECT_EQ(option_select_selected_channel << option_select_shift, 0xC0);
  // Decode letters.
  EXPECT_EQ(1u << decode_i_bit, 0x01u);
  EXPECT_EQ(1u << decode_g_bit_jx, 0x02u);
  EXPECT_EQ(1u << decode_s_bit_jx, 0x04u);
  // The same bit as decode_s_bit_jx: bit 2 means S with a JX tone table and G without, so it
  // cannot be read without knowing the table's format.
  EXPECT_EQ(1u << decode_g_bit, 0x04u);
  EXPECT_EQ(1u << decode_q_bit, 0x08u);
}

TEST(RadioImageLayout, ToneTableBlockAndEntry) {
  RadioImage image;
  // Block 2 starts at 112 + 48 = 160; a middle block shows a wrong stride that block 1 would not.
  const ToneTableBlock block = image.tone_table_block(2);  // at 160
  block.set_b_and_d_repeat_count(0x01);
  block.set_d_repeat_count(0x02);
  block.set_duration_count(0, 0x03);
  block.set_duration_count(3, 0x06);
  block.set_long_b_count(0x07);
  block.set_jx_format(false);
  // Constants skip the period word and the fine adjustment byte, so they may be written before or
  // after those two.
  for (int k = 0; k < 4; ++k)
    block.entry(k).write_constants();
  block.entry(3).set_period_word(0xFE12);
  block.entry(3).set_fine_adjustment(5);

  // Tones B and C get no duration count, so +3 and +4 stay 0; tone D's count lands at 2 + 3 = +5.
  const std::uint8_t header[] = {0x01, 0x02, 0x03, 0, 0, 0x06, 0x07, 0x80};
  for (std::size_t i = 0; i < sizeof header; ++i)
    EXPECT_EQ(image.byte(160 + i), header[i]) << "header byte +" << i;
  // Tone entry D at +38: period word low byte first, fine adjustment in bits 7-4 of +8.
  const std::uint8_t entry_d[] = {0x12, 0xFE, 2, 44, 0, 100, 1, 150, 0x50, 50};
  for (std::size_t i = 0; i < sizeof entry_d; ++i)
    EXPECT_EQ(image.byte(160 + 38 + i), entry_d[i]) << "entry D byte +" << i;
  // Tone A was given no period or adjustment, so those places keep their zeros beside the
  // constants.
  const std::uint8_t entry_a[] = {0, 0, 2, 44, 0, 100, 1, 150, 0, 50};
  for (std::size_t i = 0; i < sizeof entry_a; ++i)
    EXPECT_EQ(image.byte(160 + 8 + i), entry_a[i]) << "entry A byte +" << i;

  const ConstToneTableBlock read = std::as_const(image).tone_table_block(2);
  EXPECT_FALSE(read.jx_format());
  EXPECT_EQ(read.entry(3).period_word(), 0xFE12);
  EXPECT_EQ(read.entry(3).fine_adjustment(), 5u);
  EXPECT_EQ(read.duration_count(3), 0x06);
  block.set_jx_format(true);
  EXPECT_EQ(image.byte(167), 0x00);
  // The range check throws before a view is formed, so no pointer past block 3 is handed out.
  EXPECT_THROW(image.tone_table_block(4), std::out_of_range);
}

TEST(RadioImageLayout, ChannelBlockFieldsAndBits) {
  RadioImage image;
  const ChannelBlock block = image.channel_block(2);  // at 266
  // Bit 16 of 0x1ABCD goes to bit 7 of the first byte, and 0xAB and 0xCD follow in the next two.
  block.receive().set_frequency(step_code_6k25, 0x1ABCD);
  // The number is ored in, so it needs bits 6-5 clear beforehand: writing 1 over a stored 2 would
  // give 3.
  block.set_tone_table_number(3);
  // The value is split: 0xE8 goes to its own byte, and the 9 to the low bits of the squelch byte
  // below the kind.
  block.receive().set_squelch(squelch_kind_inverted, 0x9E8);
  block.receive().set_ste(true);
  block.transmit().set_frequency(step_code_5k, 0x01234);
  block.set_high_transmit(true);
  block.transmit().set_squelch(squelch_kind_digital, 0x123);
  // Shares the transmit squelch byte with the kind and value; set_squelch keeps this bit, so
  // either order of the two calls gives the same byte.
  block.set_channel_cct(true);

  // Digit marks separate the fields. A first byte holds divisor bit 16, table number, high
  // transmit bit, an unused bit and step code; a squelch byte holds kind, STE, channel timer and
  // value bits 11-8.
  const std::uint8_t expected[] = {
      0b1'11'0'0'110, 0xAB, 0xCD, 0xE8, 0b11'1'0'1001,  // receive half
      0b0'00'1'0'101, 0x12, 0x34, 0x23, 0b01'0'1'0001,  // transmit half
  };
  for (std::size_t i = 0; i < sizeof expected; ++i)
    EXPECT_EQ(image.byte(266 + i), expected[i]) << "channel block byte " << i;

  const ConstChannelBlock read = std::as_const(image).channel_block(2);
  EXPECT_EQ(read.receive().divisor(), 0x1ABCDu);
  EXPECT_EQ(read.receive().step_code(), step_code_6k25);
  EXPECT_EQ(read.tone_table_number(), 3);
  EXPECT_EQ(read.receive().squelch_value(), 0x9E8);
  EXPECT_EQ(read.receive().squelch_kind_code(), squelch_kind_inverted);
  EXPECT_TRUE(read.receive().ste());
  EXPECT_EQ(read.transmit().divisor(), 0x01234u);
  EXPECT_TRUE(read.high_transmit());
  EXPECT_TRUE(read.channel_cct());
  // STE was set on the receive half only, so this shows that the halves do not share it.
  EXPECT_FALSE(read.transmit().ste());
  EXPECT_EQ(read.transmit().squelch_kind_code(), squelch_kind_digital);
  EXPECT_EQ(squelch_kind_tone, 0);
  EXPECT_EQ(step_code_none, 0);
  // 0 and 129 are the nearest numbers outside 1 to 128.
  EXPECT_THROW(image.channel_block(0), std::out_of_range);
  EXPECT_THROW(image.channel_block(129), std::out_of_range);
}

// Both ends are inclusive. The second range ends with the mode table, whose last byte is 16 + 8 *
// 4 - 1 = 47.
TEST(RadioImageLayout, ChecksumRanges) {
  EXPECT_EQ(checksum_excluded[0].first, 6u);
  EXPECT_EQ(checksum_excluded[0].last, 9u);
  EXPECT_EQ(checksum_excluded[1].first, 15u);
  EXPECT_EQ(checksum_excluded[1].last, 47u);
}

}  // namespace
}  // namespace radioprog
