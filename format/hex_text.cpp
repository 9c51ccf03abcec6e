#include "format/hex_text.hpp"

#include "format/models.hpp"

namespace radioprog {

namespace {

constexpr std::uint8_t hex_digit(unsigned value) {
  return static_cast<std::uint8_t>(value < 10 ? '0' + value : 'A' + (value - 10));
}

// The radio's value of one character: "A"-"F" are 10-15, everything else its code minus 48
// (so lower-case "a" is 49 and NUL is -48).
constexpr int character_value(std::uint8_t c) {
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return static_cast<int>(c) - 48;
}

}  // namespace

void hex_encode_image(const RadioImage& image, std::uint8_t model_index, HexText& text) {
  // The short image travels as 1024 characters, but the text covers 1024 bytes; what lies past
  // the sent part is simply not sent.
  const std::size_t byte_count = image_geometry_for_model(model_index).size == large_image_size
                                     ? large_image_size
                                     : large_image_size / 2;
  for (std::size_t k = 0; k < byte_count; ++k) {
    const std::uint8_t b = image.byte(k);
    text.chars[2 * k] = hex_digit(b >> 4);
    text.chars[2 * k + 1] = hex_digit(b & 0x0F);
  }
}

void hex_decode_image(const HexText& text, RadioImage& image) {
  for (std::size_t k = 0; k < large_image_size; ++k) {
    image.set_byte(k, hex_pair_value(text.chars[2 * k], text.chars[2 * k + 1]));
  }
}

std::uint8_t hex_pair_value(std::uint8_t first, std::uint8_t second) {
  // Conversion to an unsigned 8-bit type is taken modulo 256, negative sums included.
  return static_cast<std::uint8_t>(16 * character_value(first) + character_value(second));
}

std::array<std::uint8_t, 4> format_block_address(std::uint16_t address) {
  return {hex_digit((address >> 12) & 0x0F), hex_digit((address >> 8) & 0x0F),
          hex_digit((address >> 4) & 0x0F), hex_digit(address & 0x0F)};
}

}  // namespace radioprog
