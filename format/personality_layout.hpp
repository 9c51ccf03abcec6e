// The Personality file's layout, every field once: its offset in the 3218-byte record, its
// size, and the bits of the words packed into it. Little-endian throughout. The record's
// accessors (personality.hpp) read and write through these names only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace radioprog::personality_layout {

inline constexpr std::size_t record_size = 3218;

// ---- Radio-wide fields ------------------------------------------------------------------------
inline constexpr std::size_t options_offset = 0;                // 16-bit word of OptionBit flags
inline constexpr std::size_t carrier_control_timer_offset = 2;  // half minutes
inline constexpr std::size_t band_index_offset = 3;
inline constexpr std::size_t model_index_offset = 4;
inline constexpr std::size_t option_select_offset = 5;
// The per-mode bytes, one for each of the 8 modes.
inline constexpr int mode_count = 8;
inline constexpr std::size_t mode_channel_offset = 6;
inline constexpr std::size_t mode_byte_a_offset = 14;
inline constexpr std::size_t mode_byte_b_offset = 22;
inline constexpr std::size_t mode_byte_c_offset = 30;
inline constexpr std::size_t scan_hang_offset = 38;  // 16-bit, milliseconds

// ---- Tone tables: 3 tables of 4 tones (A to D), each tone a double in hertz -------------------
inline constexpr std::size_t tone_tables_offset = 40;
inline constexpr int tone_table_count = 3;
inline constexpr int tones_per_table = 4;
inline constexpr std::size_t tone_size = 8;
inline constexpr std::size_t tone_table_size = tones_per_table * tone_size;
// The JX format flag of tone table t is options bit jx_format_bit_base + t.
inline constexpr int jx_format_bit_base = 2;

// ---- Texts ------------------------------------------------------------------------------------
inline constexpr std::size_t last_used_offset = 136;
inline constexpr std::size_t last_used_size = 11;
inline constexpr std::size_t software_id_offset = 147;  // two characters and a spare byte
inline constexpr std::size_t software_id_size = 3;
inline constexpr std::size_t radio_text_offset = 150;
inline constexpr int radio_text_line_count = 7;
inline constexpr std::size_t radio_text_line_size = 36;

// ---- Channel records: 128 records of 22 bytes -------------------------------------------------
inline constexpr std::size_t channels_offset = 402;
inline constexpr int channel_record_count = 128;
inline constexpr std::size_t channel_record_size = 22;
// Inside a record:
inline constexpr std::size_t tx_freq_offset = 0;  // double, MHz; 0.0 = none
inline constexpr std::size_t rx_freq_offset = 8;
inline constexpr std::size_t tx_squelch_offset = 16;  // squelch code word
inline constexpr std::size_t rx_squelch_offset = 18;
inline constexpr std::size_t channel_flags_offset = 20;  // channel flags word

// ---- Squelch code word ------------------------------------------------------------------------
inline constexpr int squelch_kind_shift = 14;  // bits 15-14: none, digital, tone, inverted
inline constexpr int squelch_step_6k25_bit = 13;
inline constexpr int squelch_ste_bit = 12;
inline constexpr std::uint16_t squelch_value_mask = 0x0FFF;  // tenths of a hertz, or a code

// ---- Channel flags word (bits 8-15 have no meaning and are carried unchanged) -----------------
inline constexpr std::uint16_t flags_tone_table_mask = 0x0003;  // tone table 0 to 3
inline constexpr int flags_seqcall_decode_bit = 2;
inline constexpr int flags_channel_cct_bit = 3;
inline constexpr int flags_decode_s_bit = 4;
inline constexpr int flags_decode_q_bit = 5;
inline constexpr int flags_decode_i_bit = 6;
inline constexpr int flags_decode_g_bit = 7;

static_assert(tone_tables_offset + tone_table_count * tone_table_size == last_used_offset);
static_assert(last_used_offset + last_used_size == software_id_offset);
static_assert(software_id_offset + software_id_size == radio_text_offset);
static_assert(radio_text_offset + radio_text_line_count * radio_text_line_size == channels_offset);
static_assert(channels_offset + channel_record_count * channel_record_size == record_size);

}  // namespace radioprog::personality_layout
