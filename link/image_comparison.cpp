/*
 * Compares two radio images byte by byte and turns a byte offset into words for a technician. One
 * predicate decides which offsets count; the comparison asks it about each offset up to the
 * checksum's end and keeps a count and the lowest offset that differs. Naming a byte needs the
 * same geometry, because the geometry sets where the channel blocks stop and the checksum begins.
 * Nothing is kept between calls.
 */
#include "link/image_comparison.hpp"

#include <array>

#include "format/radio_image_layout.hpp"

namespace radioprog {

namespace {

// The radio-wide bytes in front of the decode flags, in the order of the image. The layout
// names the fields; the zero runs between them have only their place.
struct NamedRange {
  // Both ends are inclusive, so a one-byte field has `first` equal to `last`.
  std::size_t first;
  std::size_t last;
  const char* name;
};

// The ranges run without a gap from byte 0 to decode_flags_base. image_field_name relies on this:
// a low offset that matched no range would reach its unsigned subtractions and wrap.
constexpr NamedRange radio_wide_bytes[] = {
    {image_marker_offset, image_marker_offset, "image marker"},
    {band_timer_offset, band_timer_offset, "band and carrier control timer byte"},
    {band_timer_offset + 1, channel_count_offset - 1, "zero bytes 2-3"},
    {channel_count_offset, channel_count_offset, "channel count"},
    {option_byte_offset, option_byte_offset, "option byte"},
    {radio_constants_offset, radio_constants_offset + radio_constants.size() - 1,
     "constant bytes 6-9"},
    {radio_constants_offset + radio_constants.size(), scan_hang_in_image - 1, "zero bytes 10-12"},
    {scan_hang_in_image, scan_hang_in_image + 1, "scan hang time"},
    {scan_hang_in_image + 2, mode_table_offset - 1, "zero byte 15"},
    {mode_table_offset, mode_table_offset + 8 * mode_entry_size - 1, "mode table"},
    {mode_table_offset + 8 * mode_entry_size, decode_flags_base, "zero bytes 48-95"},
};

// Channels count from 1 above the base, so the base itself is still a zero byte: with the base at
// 95, channel 16 has its flags at 111.
constexpr std::size_t decode_flags_last = decode_flags_base + decode_flag_channels;
constexpr std::size_t channel_blocks_first = tone_table_area_end + 1;

// Indexed by the position within either half of a channel block; the divisor fills two bytes,
// hence its two entries.
constexpr std::array<const char*, 5> half_byte_names = {
    "first byte", "synthesizer divisor", "synthesizer divisor", "squelch value", "squelch byte"};
static_assert(half_byte_names.size() == transmit_half_in_block - receive_half_in_block);

}  // namespace

bool compared_after_load(std::size_t offset, const ImageGeometry& geometry) {
  if (offset > geometry.checksum_last + 2) return false;
  for (const auto& range : checksum_excluded) {
    if (offset >= range.first && offset <= range.last) return false;
  }
  return true;
}

ImageDifference compare_loaded_image(const RadioImage& sent, const RadioImage& held,
                                     const ImageGeometry& geometry) {
  ImageDifference difference;
  for (std::size_t k = 0; k <= geometry.checksum_last + 2; ++k) {
    if (!compared_after_load(k, geometry) || sent.byte(k) == held.byte(k)) continue;
    // Offsets rise, so the first one met is the lowest. A `first_offset` of 0 means byte 0 only
    // when `count` is above 0.
    if (difference.count == 0) difference.first_offset = k;
    ++difference.count;
  }
  return difference;
}

std::string image_field_name(std::size_t offset, const ImageGeometry& geometry) {
  for (const auto& range : radio_wide_bytes) {
    if (offset >= range.first && offset <= range.last) return range.name;
  }
  // From here each test gives only an upper bound and relies on the earlier ones having returned
  // for lower offsets, so their order matters.
  if (offset <= decode_flags_last) {
    return "decode flags of channel " + std::to_string(offset - decode_flags_base);
  }
  if (offset <= tone_table_area_end) {
    const std::size_t in_area = offset - tone_table_block_offset;
    const std::string table = "tone table " + std::to_string(in_area / tone_table_block_size + 1);
    const std::size_t in_block = in_area % tone_table_block_size;
    if (in_block < tone_entries_in_block) return table + ", header";
    // The division gives all bytes of an entry one letter: offset 120 yields 0, tone A, and offset
    // 159 yields 3, tone D.
    const auto tone = static_cast<char>('A' + (in_block - tone_entries_in_block) / tone_entry_size);
    return table + ", tone " + std::string(1, tone) + " entry";
  }
  if (offset <= geometry.checksum_last) {
    const std::size_t in_area = offset - channel_blocks_first;
    const std::size_t in_block = in_area % channel_block_size;
    const bool receive = in_block < transmit_half_in_block;
    // Offset 264 is 8 bytes into the channel blocks: channel 1, past the 5-byte receive half, so
    // index 3 of the transmit half, "squelch value".
    const std::size_t in_half = receive ? in_block : in_block - transmit_half_in_block;
    return "channel " + std::to_string(in_area / channel_block_size + 1) + ", " +
           (receive ? "receive " : "transmit ") + half_byte_names[in_half];
  }
  if (offset <= geometry.checksum_last + 2) return "image checksum";
  return "bytes after the checksum";
}

}  // namespace radioprog
