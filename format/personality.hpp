// The Personality file: a radio's complete programming as a fixed 3218-byte record.
//
// The record is kept as its raw bytes; every field is reached through a named accessor that
// knows its offset and decodes it little-endian, whatever the CPU. Bytes that no accessor
// touches are carried unchanged, so a record read and written back is byte-for-byte the same.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "format/personality_layout.hpp"

namespace radioprog {

inline constexpr std::size_t personality_size = personality_layout::record_size;
inline constexpr int mode_count = personality_layout::mode_count;
inline constexpr int tone_table_count = personality_layout::tone_table_count;
inline constexpr int tones_per_table = personality_layout::tones_per_table;
inline constexpr int channel_record_count = personality_layout::channel_record_count;
inline constexpr int radio_text_line_count = personality_layout::radio_text_line_count;
inline constexpr std::size_t radio_text_line_size = personality_layout::radio_text_line_size;
inline constexpr std::size_t last_used_size = personality_layout::last_used_size;
inline constexpr std::size_t software_id_size = personality_layout::software_id_size;
inline constexpr std::size_t channel_record_size = personality_layout::channel_record_size;

// Little-endian field access on a byte span; shared by the record and its channel views.
std::uint16_t load_u16_le(const std::uint8_t* p);
void store_u16_le(std::uint8_t* p, std::uint16_t v);
std::uint64_t load_u64_le(const std::uint8_t* p);
void store_u64_le(std::uint8_t* p, std::uint64_t v);
double load_f64_le(const std::uint8_t* p);
void store_f64_le(std::uint8_t* p, double v);

enum class SquelchKind : std::uint8_t { none = 0, digital = 1, tone = 2, inverted = 3 };

// A squelch code word: kind in bits 15-14, 6.25 kHz step in bit 13, STE in bit 12,
// value in bits 11-0 (a tone in tenths of a hertz, or a digital code's stored value).
class SquelchWord {
 public:
  constexpr SquelchWord() = default;
  constexpr explicit SquelchWord(std::uint16_t word) : word_(word) {}

  constexpr std::uint16_t word() const { return word_; }
  constexpr SquelchKind kind() const { return static_cast<SquelchKind>((word_ >> kind_shift) & 3); }
  constexpr bool step_6k25() const { return bit(personality_layout::squelch_step_6k25_bit); }
  constexpr bool ste() const { return bit(personality_layout::squelch_ste_bit); }
  constexpr std::uint16_t value() const { return word_ & value_mask; }

  constexpr SquelchWord with_kind(SquelchKind k) const {
    const auto kind_bits = static_cast<unsigned>(3u << kind_shift);
    return SquelchWord(static_cast<std::uint16_t>((word_ & ~kind_bits) |
                                                  (static_cast<unsigned>(k) << kind_shift)));
  }
  constexpr SquelchWord with_step_6k25(bool on) const {
    return with_bit(personality_layout::squelch_step_6k25_bit, on);
  }
  constexpr SquelchWord with_ste(bool on) const {
    return with_bit(personality_layout::squelch_ste_bit, on);
  }
  constexpr SquelchWord with_value(std::uint16_t v) const {
    return SquelchWord(static_cast<std::uint16_t>((word_ & ~value_mask) | (v & value_mask)));
  }

  friend constexpr bool operator==(SquelchWord, SquelchWord) = default;

 private:
  static constexpr int kind_shift = personality_layout::squelch_kind_shift;
  static constexpr std::uint16_t value_mask = personality_layout::squelch_value_mask;
  constexpr bool bit(int b) const { return (word_ >> b) & 1; }
  constexpr SquelchWord with_bit(int b, bool on) const {
    const auto mask = static_cast<std::uint16_t>(1u << b);
    return SquelchWord(static_cast<std::uint16_t>(on ? (word_ | mask) : (word_ & ~mask)));
  }
  std::uint16_t word_ = 0;
};

// The per-channel flags word. Bits 8-15 have no meaning and are carried unchanged.
class ChannelFlags {
 public:
  constexpr ChannelFlags() = default;
  constexpr explicit ChannelFlags(std::uint16_t word) : word_(word) {}

  constexpr std::uint16_t word() const { return word_; }
  constexpr int tone_table_number() const {
    return word_ & personality_layout::flags_tone_table_mask;
  }
  constexpr bool seqcall_decode() const {
    return bit(personality_layout::flags_seqcall_decode_bit);
  }
  constexpr bool channel_cct() const { return bit(personality_layout::flags_channel_cct_bit); }
  constexpr bool decode_s() const { return bit(personality_layout::flags_decode_s_bit); }
  constexpr bool decode_q() const { return bit(personality_layout::flags_decode_q_bit); }
  constexpr bool decode_i() const { return bit(personality_layout::flags_decode_i_bit); }
  constexpr bool decode_g() const { return bit(personality_layout::flags_decode_g_bit); }

  constexpr ChannelFlags with_tone_table_number(int t) const {
    constexpr unsigned mask = personality_layout::flags_tone_table_mask;
    return ChannelFlags(
        static_cast<std::uint16_t>((word_ & ~mask) | (static_cast<unsigned>(t) & mask)));
  }
  constexpr ChannelFlags with_seqcall_decode(bool on) const {
    return with_bit(personality_layout::flags_seqcall_decode_bit, on);
  }
  constexpr ChannelFlags with_channel_cct(bool on) const {
    return with_bit(personality_layout::flags_channel_cct_bit, on);
  }
  constexpr ChannelFlags with_decode_s(bool on) const {
    return with_bit(personality_layout::flags_decode_s_bit, on);
  }
  constexpr ChannelFlags with_decode_q(bool on) const {
    return with_bit(personality_layout::flags_decode_q_bit, on);
  }
  constexpr ChannelFlags with_decode_i(bool on) const {
    return with_bit(personality_layout::flags_decode_i_bit, on);
  }
  constexpr ChannelFlags with_decode_g(bool on) const {
    return with_bit(personality_layout::flags_decode_g_bit, on);
  }

  friend constexpr bool operator==(ChannelFlags, ChannelFlags) = default;

 private:
  constexpr bool bit(int b) const { return (word_ >> b) & 1; }
  constexpr ChannelFlags with_bit(int b, bool on) const {
    const auto mask = static_cast<std::uint16_t>(1u << b);
    return ChannelFlags(static_cast<std::uint16_t>(on ? (word_ | mask) : (word_ & ~mask)));
  }
  std::uint16_t word_ = 0;
};

// Bits of the `options` word (offset 0).
enum class OptionBit : int {
  hang_after_ptt_release = 0,
  scan_for_squelchsentry = 1,
  on_hook_tx_rec_ch = 2,
  jx_format_1 = 3,
  jx_format_2 = 4,
  jx_format_3 = 5,
};

// A view of one 22-byte channel record inside a Personality. Byte is std::uint8_t for a
// record that may be changed, const std::uint8_t for one that may only be read.
template <typename Byte>
class BasicChannelRecord {
 public:
  explicit BasicChannelRecord(Byte* p) : p_(p) {}

  double tx_freq() const { return load_f64_le(p_ + tx_freq_offset); }
  double rx_freq() const { return load_f64_le(p_ + rx_freq_offset); }
  // The frequencies as the record stores them, bit for bit. A double value may not carry every
  // bit pattern: on 32-bit x86 a signaling NaN that passes through an x87 register comes out
  // quiet. A tool that must give back the same bytes reads and writes these instead.
  std::uint64_t tx_freq_bits() const { return load_u64_le(p_ + tx_freq_offset); }
  std::uint64_t rx_freq_bits() const { return load_u64_le(p_ + rx_freq_offset); }
  SquelchWord tx_squelch() const {
    return SquelchWord(load_u16_le(p_ + personality_layout::tx_squelch_offset));
  }
  SquelchWord rx_squelch() const {
    return SquelchWord(load_u16_le(p_ + personality_layout::rx_squelch_offset));
  }
  ChannelFlags channel_flags() const {
    return ChannelFlags(load_u16_le(p_ + personality_layout::channel_flags_offset));
  }

  void set_tx_freq(double mhz) const requires(!std::is_const_v<Byte>) {
    store_f64_le(p_ + tx_freq_offset, mhz);
  }
  void set_rx_freq(double mhz) const requires(!std::is_const_v<Byte>) {
    store_f64_le(p_ + rx_freq_offset, mhz);
  }
  void set_tx_freq_bits(std::uint64_t bits) const requires(!std::is_const_v<Byte>) {
    store_u64_le(p_ + tx_freq_offset, bits);
  }
  void set_rx_freq_bits(std::uint64_t bits) const requires(!std::is_const_v<Byte>) {
    store_u64_le(p_ + rx_freq_offset, bits);
  }
  void set_tx_squelch(SquelchWord w) const requires(!std::is_const_v<Byte>) {
    store_u16_le(p_ + personality_layout::tx_squelch_offset, w.word());
  }
  void set_rx_squelch(SquelchWord w) const requires(!std::is_const_v<Byte>) {
    store_u16_le(p_ + personality_layout::rx_squelch_offset, w.word());
  }
  void set_channel_flags(ChannelFlags f) const requires(!std::is_const_v<Byte>) {
    store_u16_le(p_ + personality_layout::channel_flags_offset, f.word());
  }

 private:
  static constexpr std::size_t tx_freq_offset = personality_layout::tx_freq_offset;
  static constexpr std::size_t rx_freq_offset = personality_layout::rx_freq_offset;
  Byte* p_;
};

using ChannelRecord = BasicChannelRecord<std::uint8_t>;
using ConstChannelRecord = BasicChannelRecord<const std::uint8_t>;

class Personality {
 public:
  using Bytes = std::array<std::uint8_t, personality_size>;

  Personality() = default;
  explicit Personality(const Bytes& bytes) : bytes_(bytes) {}

  const Bytes& bytes() const { return bytes_; }
  Bytes& bytes() { return bytes_; }

  std::uint16_t options() const;
  void set_options(std::uint16_t word);
  bool option(OptionBit bit) const;
  void set_option(OptionBit bit, bool on);
  bool hang_after_ptt_release() const { return option(OptionBit::hang_after_ptt_release); }
  bool scan_for_squelchsentry() const { return option(OptionBit::scan_for_squelchsentry); }
  bool on_hook_tx_rec_ch() const { return option(OptionBit::on_hook_tx_rec_ch); }
  // JX format flag of tone table 1, 2 or 3 (options bit 2 + table).
  bool jx_format(int table) const;
  void set_jx_format(int table, bool on);

  std::uint8_t carrier_control_timer() const {
    return bytes_[personality_layout::carrier_control_timer_offset];
  }
  void set_carrier_control_timer(std::uint8_t half_minutes) {
    bytes_[personality_layout::carrier_control_timer_offset] = half_minutes;
  }
  std::uint8_t band_index() const { return bytes_[personality_layout::band_index_offset]; }
  void set_band_index(std::uint8_t code) { bytes_[personality_layout::band_index_offset] = code; }
  std::uint8_t model_index() const { return bytes_[personality_layout::model_index_offset]; }
  void set_model_index(std::uint8_t code) { bytes_[personality_layout::model_index_offset] = code; }
  std::uint8_t option_select() const { return bytes_[personality_layout::option_select_offset]; }
  void set_option_select(std::uint8_t code) {
    bytes_[personality_layout::option_select_offset] = code;
  }

  // Per-mode bytes, mode 1 to 8.
  std::uint8_t mode_channel(int mode) const;
  void set_mode_channel(int mode, std::uint8_t v);
  std::uint8_t mode_byte_a(int mode) const;
  void set_mode_byte_a(int mode, std::uint8_t v);
  std::uint8_t mode_byte_b(int mode) const;
  void set_mode_byte_b(int mode, std::uint8_t v);
  std::uint8_t mode_byte_c(int mode) const;
  void set_mode_byte_c(int mode, std::uint8_t v);

  std::uint16_t scan_hang_ms() const;
  void set_scan_hang_ms(std::uint16_t ms);

  // Tone `tone` (0 = A, 1 = B, 2 = C, 3 = D) of tone table 1, 2 or 3, in hertz.
  double tone(int table, int tone) const;
  void set_tone(int table, int tone, double hz);
  // The tone as the record stores it, bit for bit (see tx_freq_bits).
  std::uint64_t tone_bits(int table, int tone) const;
  void set_tone_bits(int table, int tone, std::uint64_t bits);

  // Text fields: the text up to the first NUL, or the whole field when it holds none.
  std::string_view last_used() const;
  std::string_view software_id() const;
  std::string_view radio_text(int line) const;  // line 1 to 7

  // Writes `text` and its terminating NUL at the start of `last_used`; the bytes after the
  // NUL keep their values. `text` must be shorter than the field.
  void set_last_used(std::string_view text);
  // The two identification characters at offsets 147 and 148; offset 149 is not touched.
  void set_software_id(std::uint8_t first, std::uint8_t second);
  void set_radio_text(int line, std::string_view text);

  // The whole bytes of the text fields and of a channel record (1 to 128), for a tool that
  // carries a field byte for byte, the bytes after a text's NUL included.
  std::span<const std::uint8_t, last_used_size> last_used_field() const;
  std::span<std::uint8_t, last_used_size> last_used_field();
  std::span<const std::uint8_t, software_id_size> software_id_field() const;
  std::span<std::uint8_t, software_id_size> software_id_field();
  std::span<const std::uint8_t, radio_text_line_size> radio_text_field(int line) const;
  std::span<std::uint8_t, radio_text_line_size> radio_text_field(int line);
  std::span<const std::uint8_t, channel_record_size> channel_record_bytes(int record) const;
  std::span<std::uint8_t, channel_record_size> channel_record_bytes(int record);

  // Channel record 1 to 128.
  ConstChannelRecord channel(int record) const;
  ChannelRecord channel(int record);

  friend bool operator==(const Personality&, const Personality&) = default;

 private:
  Bytes bytes_{};
};

}  // namespace radioprog
