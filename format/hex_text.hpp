// Hex text: the Radio image as it travels on the wire, two upper-case hex digits per byte,
// high four bits first, with no separators.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "format/radio_image.hpp"

namespace radioprog {

inline constexpr std::size_t hex_text_buffer_size = 4099;
inline constexpr std::size_t small_hex_text_length = 1024;
inline constexpr std::size_t large_hex_text_length = 4096;

// The characters as received or to be sent. Any byte value can arrive from the radio, so the
// buffer holds bytes, not chars; positions nothing wrote hold 0.
struct HexText {
  std::array<std::uint8_t, hex_text_buffer_size> chars{};
  friend bool operator==(const HexText&, const HexText&) = default;
};

// Image bytes 0-1023 (characters 0-2047), or 0-2047 (characters 0-4095) for model code 2.
void hex_encode_image(const RadioImage& image, std::uint8_t model_index, HexText& text);

// All 2048 image bytes from characters 0-4095, whatever the model.
void hex_decode_image(const HexText& text, RadioImage& image);

// The radio's own reading of a character pair: "A"-"F" are 10-15, every other character its
// code minus 48; the result is (16 * first + second) mod 256. No character is rejected.
std::uint8_t hex_pair_value(std::uint8_t first, std::uint8_t second);

// Four upper-case hex digits of a block address, most significant first ("01E0" for 480).
std::array<std::uint8_t, 4> format_block_address(std::uint16_t address);

// "0"-"9" and "A"-"F", the only characters the radio sends in Hex text.
constexpr bool is_upper_hex_digit(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

}  // namespace radioprog
