// The layout of the Radio image, in the order of the image: every byte, bit and constant the
// radio reads, named once, with typed views over the bytes. The builder, the decoder, the
// checksum and the simulated radio go through these names and hold no offset of their own.
//
// Each field keeps the radio's own byte order: the scan hang time, the synthesizer divisors and
// the checksum high byte first, the tone period count words low byte first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace radioprog {

// ---- Sizes ------------------------------------------------------------------------------------

inline constexpr std::size_t image_buffer_size = 2050;
inline constexpr std::size_t small_image_size = 512;
inline constexpr std::size_t large_image_size = 2048;
inline constexpr std::size_t link_block_size = 32;

// Size, link blocks and checksum position of one of the two image sizes.
struct ImageGeometry {
  std::size_t size;           // bytes on the link
  int blocks;                 // 32-byte link blocks
  std::size_t checksum_last;  // last byte covered by the checksum (L); the sum sits at L+1, L+2
};

inline constexpr ImageGeometry small_image_geometry{small_image_size, 16, 415};
inline constexpr ImageGeometry large_image_geometry{large_image_size, 64, 1535};

// The geometry of an image of `size` bytes: 2048 is the large image, anything else the small.
constexpr ImageGeometry image_geometry_for_image_size(std::size_t size) {
  return size == large_image_size ? large_image_geometry : small_image_geometry;
}

// ---- Radio-wide bytes -------------------------------------------------------------------------

inline constexpr std::size_t image_marker_offset = 0;
inline constexpr std::uint8_t image_marker = 0x2A;

// Byte 1: band code (band index + 2) in bits 7-4, carrier control timer code in bits 3-0
// (the timer minus 1, or 0xF for no timer).
inline constexpr std::size_t band_timer_offset = 1;
inline constexpr int band_code_shift = 4;
inline constexpr int band_code_bias = 2;
inline constexpr std::uint8_t timer_code_mask = 0x0F;
inline constexpr std::uint8_t no_timer_code = 0x0F;

// Byte 4: the radio's channel count (2, 16, 128 or 4).
inline constexpr std::size_t channel_count_offset = 4;

// Byte 5: option select code in bits 7-6, three option bits below.
inline constexpr std::size_t option_byte_offset = 5;
inline constexpr int option_select_shift = 6;
inline constexpr std::uint8_t option_select_front_programmable = 0b00;
inline constexpr std::uint8_t option_select_fixed = 0b10;
inline constexpr std::uint8_t option_select_selected_channel = 0b11;
inline constexpr int on_hook_tx_rec_ch_bit = 5;
inline constexpr int no_hang_after_ptt_bit = 4;      // the inverse of hang_after_ptt_release
inline constexpr int no_scan_squelchsentry_bit = 3;  // the inverse of scan_for_squelchsentry

// Bytes 6-9: constants, left out of the checksum.
inline constexpr std::size_t radio_constants_offset = 6;
inline constexpr std::array<std::uint8_t, 4> radio_constants{7, 1, 1, 0};

// Bytes 13-14: scan hang time in milliseconds, high byte first.
inline constexpr std::size_t scan_hang_in_image = 13;

// Bytes 16-47: the mode table, entry of mode m (1 to 8) at 16 + 4 (m - 1).
inline constexpr std::size_t mode_table_offset = 16;
inline constexpr std::size_t mode_entry_size = 4;
inline constexpr std::size_t mode_byte_a_in_entry = 0;
inline constexpr std::size_t mode_byte_b_in_entry = 1;
inline constexpr std::size_t mode_byte_c_in_entry = 2;
inline constexpr std::size_t mode_channel_in_entry = 3;

// Bytes 96-111: channel decode flags of channel j (1 to 16 only) at 95 + j. Which letter bits 1
// and 2 carry depends on the channel's tone table and whether it is in JX format.
inline constexpr std::size_t decode_flags_base = 95;
inline constexpr int decode_flag_channels = 16;
inline constexpr int decode_i_bit = 0;
inline constexpr int decode_g_bit_jx = 1;  // tone table in JX format
inline constexpr int decode_s_bit_jx = 2;  // tone table in JX format
inline constexpr int decode_g_bit = 2;     // tone table not in JX format
inline constexpr int decode_q_bit = 3;

// ---- Tone table blocks (2- and 16-channel radios) ---------------------------------------------

// Block t (1 to 3) at 112 + 48 (t - 1): an 8-byte header, then the four tone entries A-D.
inline constexpr std::size_t tone_table_block_offset = 112;
inline constexpr std::size_t tone_table_block_size = 48;
inline constexpr std::size_t tone_table_area_end = 255;  // last byte of block 3
inline constexpr std::size_t b_and_d_repeat_in_block = 0;
inline constexpr std::size_t d_repeat_in_block = 1;
inline constexpr std::size_t duration_counts_in_block = 2;  // tone k's duration count at +2 + k
inline constexpr std::size_t long_b_in_block = 6;
inline constexpr std::size_t format_byte_in_block = 7;
inline constexpr std::uint8_t format_byte_jx = 0x00;
inline constexpr std::uint8_t format_byte_not_jx = 0x80;
inline constexpr std::size_t tone_entries_in_block = 8;  // tone k's entry at +8 + 10 k

// A 10-byte tone entry: the period count word low byte first at +0, +1; the fine adjustment in
// bits 7-4 of +8; every other byte a constant, written whether the tone is set or not.
inline constexpr std::size_t tone_entry_size = 10;
inline constexpr std::size_t period_word_in_entry = 0;
inline constexpr std::size_t fine_in_entry = 8;
inline constexpr int fine_shift = 4;
inline constexpr std::uint8_t fine_mask = 0x0F;  // after the shift
// The entry's constant bytes; the places of the period word and the fine adjustment hold 0.
inline constexpr std::array<std::uint8_t, tone_entry_size> tone_entry_constants{
    0, 0, 2, 44, 0, 100, 1, 150, 0, 50};

constexpr std::size_t tone_table_block_at(int t) {
  return tone_table_block_offset + tone_table_block_size * static_cast<std::size_t>(t - 1);
}

// ---- Channel blocks ---------------------------------------------------------------------------

// Offset of the 10-byte channel block of channel j (1 to 128).
constexpr std::size_t channel_block_offset(int j) {
  return 10 * static_cast<std::size_t>(j) + 246;
}
inline constexpr std::size_t channel_block_size = 10;

// The receive half at +0, the transmit half at +5, of the same shape.
inline constexpr std::size_t receive_half_in_block = 0;
inline constexpr std::size_t transmit_half_in_block = 5;
inline constexpr std::size_t first_byte_in_half = 0;
inline constexpr std::size_t divisor_high_in_half = 1;   // divisor bits 15-8
inline constexpr std::size_t divisor_low_in_half = 2;    // divisor bits 7-0
inline constexpr std::size_t squelch_value_in_half = 3;  // squelch value bits 7-0
inline constexpr std::size_t squelch_byte_in_half = 4;

// First byte of a half.
inline constexpr int divisor_bit16_bit = 7;
inline constexpr int tone_table_shift = 5;  // receive half: tone table number in bits 6-5
inline constexpr std::uint8_t tone_table_mask = 0x03;
inline constexpr int high_transmit_bit = 4;  // transmit half: transmit frequency above 851 MHz
inline constexpr std::uint8_t step_code_mask = 0x07;
inline constexpr std::uint8_t step_code_none = 0;
inline constexpr std::uint8_t step_code_5k = 5;
inline constexpr std::uint8_t step_code_6k25 = 6;
inline constexpr std::uint32_t divisor_mask = 0x1FFFF;  // 17 bits

// Squelch byte of a half.
inline constexpr int squelch_kind_shift = 6;
inline constexpr std::uint8_t squelch_kind_tone = 0b00;
inline constexpr std::uint8_t squelch_kind_digital = 0b01;
inline constexpr std::uint8_t squelch_kind_inverted = 0b11;
inline constexpr int ste_bit = 5;
inline constexpr int channel_cct_bit = 4;                      // transmit half only
inline constexpr std::uint8_t squelch_value_high_mask = 0x0F;  // value bits 11-8
inline constexpr std::uint16_t squelch_value_mask = 0x0FFF;

// ---- Checksum ---------------------------------------------------------------------------------

// The 16-bit sum of bytes 0 to L, high byte first at L + 1, leaving out two ranges.
struct ByteRange {
  std::size_t first;
  std::size_t last;
};
inline constexpr std::array<ByteRange, 2> checksum_excluded{{{6, 9}, {15, 47}}};

// ---- Views ------------------------------------------------------------------------------------

namespace image_bits {
constexpr bool bit(std::uint8_t byte, int n) {
  return (byte >> n) & 1;
}
constexpr std::uint8_t with_bit(std::uint8_t byte, int n, bool on) {
  const auto mask = static_cast<std::uint8_t>(1u << n);
  return static_cast<std::uint8_t>(on ? (byte | mask) : (byte & ~mask));
}
}  // namespace image_bits

// One half of a channel block (receive or transmit): first byte, divisor, squelch value and
// squelch byte. `Byte` is const for a read-only view.
template <typename Byte>
class BasicChannelBlockHalf {
 public:
  explicit BasicChannelBlockHalf(Byte* p) : p_(p) {}

  std::uint8_t first_byte() const { return p_[first_byte_in_half]; }
  std::uint8_t step_code() const { return p_[first_byte_in_half] & step_code_mask; }
  // The 17-bit synthesizer divisor: bit 16 in bit 7 of the first byte, then bits 15-8, 7-0.
  std::uint32_t divisor() const {
    return (static_cast<std::uint32_t>(p_[first_byte_in_half] >> divisor_bit16_bit) << 16) |
           (static_cast<std::uint32_t>(p_[divisor_high_in_half]) << 8) | p_[divisor_low_in_half];
  }
  std::uint8_t squelch_value_byte() const { return p_[squelch_value_in_half]; }
  std::uint8_t squelch_byte() const { return p_[squelch_byte_in_half]; }
  // The 12-bit squelch value: bits 7-0 in the value byte, bits 11-8 in the squelch byte.
  std::uint16_t squelch_value() const {
    return static_cast<std::uint16_t>(((p_[squelch_byte_in_half] & squelch_value_high_mask) << 8) |
                                      p_[squelch_value_in_half]);
  }
  std::uint8_t squelch_kind_code() const { return p_[squelch_byte_in_half] >> squelch_kind_shift; }
  bool ste() const { return image_bits::bit(p_[squelch_byte_in_half], ste_bit); }

  // Step code and divisor (its low 17 bits), keeping the other bits of the first byte.
  void set_frequency(std::uint8_t step_code, std::uint32_t divisor) const {
    const std::uint32_t n = divisor & divisor_mask;
    const auto kept = static_cast<std::uint8_t>(p_[first_byte_in_half] &
                                                ~((1u << divisor_bit16_bit) | step_code_mask));
    p_[first_byte_in_half] = static_cast<std::uint8_t>(kept | ((n >> 16) << divisor_bit16_bit) |
                                                       (step_code & step_code_mask));
    p_[divisor_high_in_half] = static_cast<std::uint8_t>((n >> 8) & 0xFF);
    p_[divisor_low_in_half] = static_cast<std::uint8_t>(n & 0xFF);
  }
  // Kind code and 12-bit value, keeping the STE and channel timer bits.
  void set_squelch(std::uint8_t kind_code, std::uint16_t value) const {
    p_[squelch_value_in_half] = static_cast<std::uint8_t>(value & 0xFF);
    const auto kept = static_cast<std::uint8_t>(p_[squelch_byte_in_half] &
                                                ((1u << ste_bit) | (1u << channel_cct_bit)));
    p_[squelch_byte_in_half] = static_cast<std::uint8_t>(
        kept | ((kind_code & 3u) << squelch_kind_shift) | ((value >> 8) & squelch_value_high_mask));
  }
  void set_ste(bool on) const {
    p_[squelch_byte_in_half] = image_bits::with_bit(p_[squelch_byte_in_half], ste_bit, on);
  }

 private:
  Byte* p_;
};

using ChannelBlockHalf = BasicChannelBlockHalf<std::uint8_t>;
using ConstChannelBlockHalf = BasicChannelBlockHalf<const std::uint8_t>;

// The 10-byte channel block of one channel: the receive half, the transmit half, and the bits
// that belong to the channel (tone table number, high transmit frequency, channel timer).
template <typename Byte>
class BasicChannelBlock {
 public:
  explicit BasicChannelBlock(Byte* p) : p_(p) {}

  BasicChannelBlockHalf<Byte> receive() const {
    return BasicChannelBlockHalf<Byte>(p_ + receive_half_in_block);
  }
  BasicChannelBlockHalf<Byte> transmit() const {
    return BasicChannelBlockHalf<Byte>(p_ + transmit_half_in_block);
  }

  int tone_table_number() const {
    return (p_[receive_half_in_block] >> tone_table_shift) & tone_table_mask;
  }
  bool high_transmit() const {
    return image_bits::bit(p_[transmit_half_in_block], high_transmit_bit);
  }
  bool channel_cct() const {
    return image_bits::bit(p_[transmit_half_in_block + squelch_byte_in_half], channel_cct_bit);
  }

  // Ors the tone table number (0 to 3) into bits 6-5 of the receive half's first byte.
  void set_tone_table_number(int t) const {
    p_[receive_half_in_block] = static_cast<std::uint8_t>(
        p_[receive_half_in_block] |
        ((static_cast<unsigned>(t) & tone_table_mask) << tone_table_shift));
  }
  void set_high_transmit(bool on) const {
    p_[transmit_half_in_block] =
        image_bits::with_bit(p_[transmit_half_in_block], high_transmit_bit, on);
  }
  void set_channel_cct(bool on) const {
    Byte& b = p_[transmit_half_in_block + squelch_byte_in_half];
    b = image_bits::with_bit(b, channel_cct_bit, on);
  }

 private:
  Byte* p_;
};

using ChannelBlock = BasicChannelBlock<std::uint8_t>;
using ConstChannelBlock = BasicChannelBlock<const std::uint8_t>;

// A 10-byte tone entry.
template <typename Byte>
class BasicToneEntry {
 public:
  explicit BasicToneEntry(Byte* p) : p_(p) {}

  // The ones' complement of the tone's period count, low byte first.
  std::uint16_t period_word() const {
    return static_cast<std::uint16_t>(p_[period_word_in_entry] |
                                      (p_[period_word_in_entry + 1] << 8));
  }
  unsigned fine_adjustment() const { return (p_[fine_in_entry] >> fine_shift) & fine_mask; }

  void set_period_word(std::uint16_t w) const {
    p_[period_word_in_entry] = static_cast<std::uint8_t>(w & 0xFF);
    p_[period_word_in_entry + 1] = static_cast<std::uint8_t>(w >> 8);
  }
  // The low 4 bits of `fine` into bits 7-4.
  void set_fine_adjustment(unsigned fine) const {
    p_[fine_in_entry] = static_cast<std::uint8_t>((fine & fine_mask) << fine_shift);
  }
  // The constant bytes, leaving the period word and the fine adjustment.
  void write_constants() const {
    for (std::size_t i = 0; i < tone_entry_size; ++i) {
      if (i == period_word_in_entry || i == period_word_in_entry + 1 || i == fine_in_entry)
        continue;
      p_[i] = tone_entry_constants[i];
    }
  }

 private:
  Byte* p_;
};

// A 48-byte tone table block: the header counts, the format byte and the four entries.
template <typename Byte>
class BasicToneTableBlock {
 public:
  explicit BasicToneTableBlock(Byte* p) : p_(p) {}

  std::uint8_t b_and_d_repeat_count() const { return p_[b_and_d_repeat_in_block]; }
  std::uint8_t d_repeat_count() const { return p_[d_repeat_in_block]; }
  std::uint8_t duration_count(int k) const { return p_[duration_at(k)]; }
  std::uint8_t long_b_count() const { return p_[long_b_in_block]; }
  bool jx_format() const { return p_[format_byte_in_block] == format_byte_jx; }
  // Tone k: 0 = A to 3 = D.
  BasicToneEntry<Byte> entry(int k) const {
    return BasicToneEntry<Byte>(p_ + tone_entries_in_block +
                                tone_entry_size * static_cast<std::size_t>(k));
  }

  void set_b_and_d_repeat_count(std::uint8_t v) const { p_[b_and_d_repeat_in_block] = v; }
  void set_d_repeat_count(std::uint8_t v) const { p_[d_repeat_in_block] = v; }
  void set_duration_count(int k, std::uint8_t v) const { p_[duration_at(k)] = v; }
  void set_long_b_count(std::uint8_t v) const { p_[long_b_in_block] = v; }
  void set_jx_format(bool jx) const {
    p_[format_byte_in_block] = jx ? format_byte_jx : format_byte_not_jx;
  }

 private:
  static std::size_t duration_at(int k) {
    return duration_counts_in_block + static_cast<std::size_t>(k);
  }
  Byte* p_;
};

using ToneTableBlock = BasicToneTableBlock<std::uint8_t>;
using ConstToneTableBlock = BasicToneTableBlock<const std::uint8_t>;

// The radio-wide bytes at the start of the image: marker, band and timer, channel count,
// option byte, constants, scan hang time, mode table and channel decode flags.
template <typename Byte>
class BasicRadioWide {
 public:
  explicit BasicRadioWide(Byte* p) : p_(p) {}

  std::uint8_t marker() const { return p_[image_marker_offset]; }
  int band_code() const { return p_[band_timer_offset] >> band_code_shift; }
  std::uint8_t timer_code() const { return p_[band_timer_offset] & timer_code_mask; }
  std::uint8_t channel_count() const { return p_[channel_count_offset]; }
  std::uint8_t option_select_code() const { return p_[option_byte_offset] >> option_select_shift; }
  bool on_hook_tx_rec_ch() const { return bit(option_byte_offset, on_hook_tx_rec_ch_bit); }
  bool no_hang_after_ptt() const { return bit(option_byte_offset, no_hang_after_ptt_bit); }
  bool no_scan_squelchsentry() const { return bit(option_byte_offset, no_scan_squelchsentry_bit); }
  std::uint16_t scan_hang_ms() const {
    return static_cast<std::uint16_t>((p_[scan_hang_in_image] << 8) | p_[scan_hang_in_image + 1]);
  }
  // Mode m (1 to 8).
  std::uint8_t mode_byte_a(int m) const { return p_[mode_at(m) + mode_byte_a_in_entry]; }
  std::uint8_t mode_byte_b(int m) const { return p_[mode_at(m) + mode_byte_b_in_entry]; }
  std::uint8_t mode_byte_c(int m) const { return p_[mode_at(m) + mode_byte_c_in_entry]; }
  std::uint8_t mode_channel(int m) const { return p_[mode_at(m) + mode_channel_in_entry]; }
  // Channel j (1 to 16).
  std::uint8_t decode_flags(int j) const { return p_[decode_at(j)]; }

  void set_marker() const { p_[image_marker_offset] = image_marker; }
  void set_band_and_timer(std::uint8_t byte) const { p_[band_timer_offset] = byte; }
  void set_channel_count(std::uint8_t count) const { p_[channel_count_offset] = count; }
  void set_option_byte(std::uint8_t byte) const { p_[option_byte_offset] = byte; }
  void set_constants() const {
    for (std::size_t i = 0; i < radio_constants.size(); ++i)
      p_[radio_constants_offset + i] = radio_constants[i];
  }
  void set_scan_hang_ms(std::uint16_t ms) const {
    p_[scan_hang_in_image] = static_cast<std::uint8_t>(ms >> 8);
    p_[scan_hang_in_image + 1] = static_cast<std::uint8_t>(ms & 0xFF);
  }
  void set_mode_entry(int m, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                      std::uint8_t channel) const {
    p_[mode_at(m) + mode_byte_a_in_entry] = a;
    p_[mode_at(m) + mode_byte_b_in_entry] = b;
    p_[mode_at(m) + mode_byte_c_in_entry] = c;
    p_[mode_at(m) + mode_channel_in_entry] = channel;
  }
  void set_decode_flags(int j, std::uint8_t flags) const { p_[decode_at(j)] = flags; }

 private:
  bool bit(std::size_t at, int n) const { return image_bits::bit(p_[at], n); }
  static std::size_t mode_at(int m) {
    return mode_table_offset + mode_entry_size * static_cast<std::size_t>(m - 1);
  }
  static std::size_t decode_at(int j) { return decode_flags_base + static_cast<std::size_t>(j); }
  Byte* p_;
};

using RadioWide = BasicRadioWide<std::uint8_t>;
using ConstRadioWide = BasicRadioWide<const std::uint8_t>;

}  // namespace radioprog
