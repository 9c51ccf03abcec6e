/*
 * Reads and writes the fields of a Personality directly in its byte array. An accessor that takes
 * a mode, table, tone, line or record number checks it, turns it into an offset, and then uses the
 * little-endian helpers or hands out a view at that place. No decoded copy is kept, so a setter's
 * result is visible to the next getter and to views already handed out. Those views, spans and
 * channel records point into the object's own bytes and must not outlive it.
 */
#include "format/personality.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace radioprog {

namespace {

using personality_layout::channels_offset;
using personality_layout::jx_format_bit_base;
using personality_layout::last_used_offset;
using personality_layout::mode_byte_a_offset;
using personality_layout::mode_byte_b_offset;
using personality_layout::mode_byte_c_offset;
using personality_layout::mode_channel_offset;
using personality_layout::options_offset;
using personality_layout::radio_text_offset;
using personality_layout::scan_hang_offset;
using personality_layout::software_id_offset;
using personality_layout::tone_size;
using personality_layout::tone_table_size;
using personality_layout::tone_tables_offset;

// Both ends are inclusive. Callers run this before they form an offset, so a bad number throws
// std::out_of_range and leaves the record unchanged.
void check_range(int v, int lo, int hi, const char* what) {
  if (v < lo || v > hi) throw std::out_of_range(what);
}

// When there is no NUL, find returns p + size and the view covers the whole field: 36 nonzero
// bytes give a length of 36. The view is therefore not always NUL-terminated and must not be used
// as a C string.
std::string_view text_of_field(const std::uint8_t* p, std::size_t size) {
  const auto* end = std::find(p, p + size, std::uint8_t{0});
  return std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
}

// Modes count from 1, so mode 1 is the base itself. With the mode_channel base 6, mode 8 gives 13,
// the last byte before the mode_byte_a block at 14.
std::size_t mode_offset(std::size_t base, int mode) {
  check_range(mode, 1, mode_count, "mode out of range");
  return base + static_cast<std::size_t>(mode - 1);
}

}  // namespace

// Bytes 0x34 0x12 give 0x1234. Working byte by byte makes the result independent of the CPU's byte
// order and lets p have any alignment.
std::uint16_t load_u16_le(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void store_u16_le(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint64_t load_u64_le(const std::uint8_t* p) {
  std::uint64_t bits = 0;
  // Starts at the highest byte, so each shift moves earlier bytes up and p[0] ends in the lowest
  // eight bits.
  for (int i = 7; i >= 0; --i)
    bits = (bits << 8) | p[i];
  return bits;
}

void store_u64_le(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) {
    p[i] = static_cast<std::uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

double load_f64_le(const std::uint8_t* p) {
  // bit_cast keeps the 64-bit pattern instead of converting the number, and compiles only where
  // double is 8 bytes wide.
  return std::bit_cast<double>(load_u64_le(p));
}

void store_f64_le(std::uint8_t* p, double v) {
  store_u64_le(p, std::bit_cast<std::uint64_t>(v));
}

std::uint16_t Personality::options() const {
  return load_u16_le(&bytes_[options_offset]);
}

void Personality::set_options(std::uint16_t word) {
  store_u16_le(&bytes_[options_offset], word);
}

bool Personality::option(OptionBit bit) const {
  return (options() >> static_cast<int>(bit)) & 1;
}

// Reads the whole word, changes one bit and writes it back, so the other bits survive, including
// those OptionBit does not name. Clearing bit 3 in 0x0009 leaves 0x0001.
void Personality::set_option(OptionBit bit, bool on) {
  const auto mask = static_cast<std::uint16_t>(1u << static_cast<int>(bit));
  set_options(static_cast<std::uint16_t>(on ? (options() | mask) : (options() & ~mask)));
}

bool Personality::jx_format(int table) const {
  // Table 2 maps to bit 2 + 2 = 4. Without the check, table 0 would reach bit 2, which is
  // on_hook_tx_rec_ch.
  check_range(table, 1, tone_table_count, "tone table out of range");
  return option(static_cast<OptionBit>(jx_format_bit_base + table));
}

void Personality::set_jx_format(int table, bool on) {
  check_range(table, 1, tone_table_count, "tone table out of range");
  set_option(static_cast<OptionBit>(jx_format_bit_base + table), on);
}

std::uint8_t Personality::mode_channel(int mode) const {
  return bytes_[mode_offset(mode_channel_offset, mode)];
}
void Personality::set_mode_channel(int mode, std::uint8_t v) {
  bytes_[mode_offset(mode_channel_offset, mode)] = v;
}
std::uint8_t Personality::mode_byte_a(int mode) const {
  return bytes_[mode_offset(mode_byte_a_offset, mode)];
}
void Personality::set_mode_byte_a(int mode, std::uint8_t v) {
  bytes_[mode_offset(mode_byte_a_offset, mode)] = v;
}
std::uint8_t Personality::mode_byte_b(int mode) const {
  return bytes_[mode_offset(mode_byte_b_offset, mode)];
}
void Personality::set_mode_byte_b(int mode, std::uint8_t v) {
  bytes_[mode_offset(mode_byte_b_offset, mode)] = v;
}
std::uint8_t Personality::mode_byte_c(int mode) const {
  return bytes_[mode_offset(mode_byte_c_offset, mode)];
}
void Personality::set_mode_byte_c(int mode, std::uint8_t v) {
  bytes_[mode_offset(mode_byte_c_offset, mode)] = v;
}

std::uint16_t Personality::scan_hang_ms() const {
  return load_u16_le(&bytes_[scan_hang_offset]);
}
void Personality::set_scan_hang_ms(std::uint16_t ms) {
  store_u16_le(&bytes_[scan_hang_offset], ms);
}

namespace {
// Tables count from 1 but tones from 0. Table 3, tone 3 gives 40 + 64 + 24 = 128, and its eight
// bytes end just before last_used at 136.
std::size_t tone_offset(int table, int tone) {
  check_range(table, 1, tone_table_count, "tone table out of range");
  check_range(tone, 0, tones_per_table - 1, "tone out of range");
  return tone_tables_offset + tone_table_size * static_cast<std::size_t>(table - 1) +
         tone_size * static_cast<std::size_t>(tone);
}
}  // namespace

double Personality::tone(int table, int tone) const {
  return load_f64_le(&bytes_[tone_offset(table, tone)]);
}
void Personality::set_tone(int table, int tone, double hz) {
  store_f64_le(&bytes_[tone_offset(table, tone)], hz);
}
// Covers the same eight bytes as tone() without forming a double. A stored 1000.0 reads here as
// 0x408F400000000000.
std::uint64_t Personality::tone_bits(int table, int tone) const {
  return load_u64_le(&bytes_[tone_offset(table, tone)]);
}
void Personality::set_tone_bits(int table, int tone, std::uint64_t bits) {
  store_u64_le(&bytes_[tone_offset(table, tone)], bits);
}

std::string_view Personality::last_used() const {
  return text_of_field(&bytes_[last_used_offset], last_used_size);
}

std::string_view Personality::software_id() const {
  return text_of_field(&bytes_[software_id_offset], software_id_size);
}

std::string_view Personality::radio_text(int line) const {
  check_range(line, 1, radio_text_line_count, "radio text line out of range");
  return text_of_field(&bytes_[radio_text_offset + radio_text_line_size * (line - 1)],
                       radio_text_line_size);
}

void Personality::set_last_used(std::string_view text) {
  // The field has 11 bytes, so 10 characters is the longest text and its NUL lands on offset 146,
  // right before software_id. The check comes before the copy, so a throw changes nothing.
  if (text.size() >= last_used_size) throw std::length_error("last_used text too long");
  // memcpy needs separate memory, so text must not be a view of this same field.
  std::memcpy(&bytes_[last_used_offset], text.data(), text.size());
  bytes_[last_used_offset + text.size()] = 0;
}

// Because offset 149 is kept, software_id() returns three characters when that byte and both new
// ones are nonzero. A zero as first makes it read as empty.
void Personality::set_software_id(std::uint8_t first, std::uint8_t second) {
  bytes_[software_id_offset] = first;
  bytes_[software_id_offset + 1] = second;
}

void Personality::set_radio_text(int line, std::string_view text) {
  check_range(line, 1, radio_text_line_count, "radio text line out of range");
  // Leaves room for a NUL, so a line takes at most 35 characters.
  if (text.size() >= radio_text_line_size) throw std::length_error("radio text line too long");
  auto* p = &bytes_[radio_text_offset + radio_text_line_size * (line - 1)];
  // Clearing the whole line supplies the terminator and removes the tail of a longer old text,
  // unlike set_last_used. It also means text must not view this same line, which would be wiped
  // before the copy.
  std::memset(p, 0, radio_text_line_size);
  std::memcpy(p, text.data(), text.size());
}

std::span<const std::uint8_t, last_used_size> Personality::last_used_field() const {
  return std::span<const std::uint8_t, last_used_size>(&bytes_[last_used_offset], last_used_size);
}
// Writes through this span bypass the length check and add no NUL. If all 11 bytes are filled with
// nonzero values, last_used() returns all 11.
std::span<std::uint8_t, last_used_size> Personality::last_used_field() {
  return std::span<std::uint8_t, last_used_size>(&bytes_[last_used_offset], last_used_size);
}
std::span<const std::uint8_t, software_id_size> Personality::software_id_field() const {
  return std::span<const std::uint8_t, software_id_size>(&bytes_[software_id_offset],
                                                         software_id_size);
}
std::span<std::uint8_t, software_id_size> Personality::software_id_field() {
  return std::span<std::uint8_t, software_id_size>(&bytes_[software_id_offset], software_id_size);
}
std::span<const std::uint8_t, radio_text_line_size> Personality::radio_text_field(int line) const {
  check_range(line, 1, radio_text_line_count, "radio text line out of range");
  return std::span<const std::uint8_t, radio_text_line_size>(
      &bytes_[radio_text_offset + radio_text_line_size * (line - 1)], radio_text_line_size);
}
std::span<std::uint8_t, radio_text_line_size> Personality::radio_text_field(int line) {
  check_range(line, 1, radio_text_line_count, "radio text line out of range");
  return std::span<std::uint8_t, radio_text_line_size>(
      &bytes_[radio_text_offset + radio_text_line_size * (line - 1)], radio_text_line_size);
}
std::span<const std::uint8_t, channel_record_size> Personality::channel_record_bytes(
    int record) const {
  // Must precede the arithmetic: record - 1 is converted to an unsigned size, so record 0 would
  // wrap to a huge offset. Record 128 starts at 402 + 22 * 127 = 3196 and ends exactly at 3218.
  check_range(record, 1, channel_record_count, "channel record out of range");
  return std::span<const std::uint8_t, channel_record_size>(
      &bytes_[channels_offset + channel_record_size * (record - 1)], channel_record_size);
}
std::span<std::uint8_t, channel_record_size> Personality::channel_record_bytes(int record) {
  check_range(record, 1, channel_record_count, "channel record out of range");
  return std::span<std::uint8_t, channel_record_size>(
      &bytes_[channels_offset + channel_record_size * (record - 1)], channel_record_size);
}

// The const overload yields a view over const bytes, whose setters are ruled out at compile time.
ConstChannelRecord Personality::channel(int record) const {
  check_range(record, 1, channel_record_count, "channel record out of range");
  return ConstChannelRecord(&bytes_[channels_offset + channel_record_size * (record - 1)]);
}

// The returned view is small and cheap to copy, and its setters write straight into this record.
// It stays bound to this object, so a copy of the Personality needs its own channel() call.
ChannelRecord Personality::channel(int record) {
  check_range(record, 1, channel_record_count, "channel record out of range");
  return ChannelRecord(&bytes_[channels_offset + channel_record_size * (record - 1)]);
}

}  // namespace radioprog
