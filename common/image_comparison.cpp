/*
 * Compares an image sent to the radio with the one it holds, and turns a byte offset into the name
 * of its field for messages. compare_loaded_image asks compared_after_load about each offset and
 * reports how many bytes differ and where the first one is. image_field_name can then name that
 * offset, given the same geometry, because the end of the channel blocks depends on the image
 * size.
 */
#include "image_comparison.hpp"

#include <array>

namespace radioprog {

namespace {

// The radio-wide bytes in front of the decode flags, by offset.
struct NamedRange {
  std::size_t first;
  std::size_t last;
  const char* name;
};

// The ranges include both ends and cover 0 to 95 without a gap. An offset missed here would fall
// through to the decode flags and wrap around in the subtraction of 96.
constexpr NamedRange radio_wide_bytes[] = {
    {0, 0, "image marker"},       {1, 1, "band and carrier control timer byte"},
    {2, 3, "zero bytes 2-3"},     {4, 4, "channel count"},
    {5, 5, "option byte"},        {6, 9, "constant bytes 6-9"},
    {10, 12, "zero bytes 10-12"}, {13, 14, "scan hang time"},
    {15, 15, "zero byte 15"},     {16, 47, "mode table"},
    {48, 95, "zero bytes 48-95"},
};

constexpr std::size_t decode_flags_first = 96;
constexpr std::size_t decode_flags_last = 111;
constexpr std::size_t tone_area_first = 112;
constexpr std::size_t tone_area_last = 255;
constexpr std::size_t tone_block_size = 48;
constexpr std::size_t tone_header_size = 8;
constexpr std::size_t tone_entry_size = 10;
constexpr std::size_t channel_blocks_first = 256;
constexpr std::size_t channel_block_size = 10;

constexpr std::array<const char*, 5> half_byte_names = {
    "first byte", "synthesizer divisor", "synthesizer divisor", "squelch value", "squelch byte"};

}  // namespace

bool compared_after_load(std::size_t offset, const ImageGeometry& geometry) {
  if (offset > geometry.checksum_last + 2) return false;
  // These are the bytes the image checksum leaves out as well.
  const bool left_out = (offset >= 6 && offset <= 9) || (offset >= 15 && offset <= 47);
  return !left_out;
}

ImageDifference compare_loaded_image(const RadioImage& sent, const RadioImage& held,
                                     const ImageGeometry& geometry) {
  ImageDifference difference;
  for (std::size_t k = 0; k <= geometry.checksum_last + 2; ++k) {
    if (!compared_after_load(k, geometry) || sent.byte(k) == held.byte(k)) continue;
    // Set only at the first difference, so it has a meaning only when count is above 0.
    if (difference.count == 0) difference.first_offset = k;
    ++difference.count;
  }
  return difference;
}

// The tests run in rising order, and each subtraction relies on the earlier ones having returned.
std::string image_field_name(std::size_t offset, const ImageGeometry& geometry) {
  for (const auto& range : radio_wide_bytes) {
    if (offset >= range.first && offset <= range.last) return range.name;
  }
  if (offset <= decode_flags_last) {
    return "decode flags of channel " + std::to_string(offset - decode_flags_first + 1);
  }
  if (offset <= tone_area_last) {
    const std::size_t in_area = offset - tone_area_first;
    const std::string table = "tone table " + std::to_string(in_area / tone_block_size + 1);
    const std::size_t in_block = in_area % tone_block_size;
    if (in_block < tone_header_size) return table + ", header";
    // Offset 170 is 58 into the area: table 2, byte 10 of its block, so tone A.
    const auto tone = static_cast<char>('A' + (in_block - tone_header_size) / tone_entry_size);
    return table + ", tone " + std::string(1, tone) + " entry";
  }
  if (offset <= geometry.checksum_last) {
    const std::size_t in_area = offset - channel_blocks_first;
    // Offset 263 is byte 7 of channel 1: the transmit half, name 7 % 5 = 2, a synthesizer divisor.
    const std::size_t in_block = in_area % channel_block_size;
    const char* half = in_block < 5 ? "receive " : "transmit ";
    return "channel " + std::to_string(in_area / channel_block_size + 1) + ", " + half +
           half_byte_names[in_block % 5];
  }
  if (offset <= geometry.checksum_last + 2) return "image checksum";
  return "bytes after the checksum";
}

}  // namespace radioprog
