/*
 * Checks the conversion between image bytes and Hex text from single character pairs up to whole
 * images. Small tables pin the pair reading and the address digits, and the encoder is then
 * checked for digit order and for how far it writes under each model code. The decoder is run on
 * the encoder's own output and on a half-filled text, where untouched characters still have to
 * give a fixed byte. Many checks rely on a new HexText being all 0, since a 0 marks a position
 * nothing wrote.
 */
#include "format/hex_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace radioprog {
namespace {

// Copies `count` characters starting at `from`; the range must lie inside the buffer, as nothing
// here checks it.
std::string text_of(const HexText& text, std::size_t from, std::size_t count) {
  return std::string(text.chars.begin() + from, text.chars.begin() + from + count);
}

void put_text(HexText& text, std::size_t from, const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    text.chars[from + i] = static_cast<std::uint8_t>(s[i]);
}

struct PairCase {
  const char* name;
  std::uint8_t first, second;
  std::uint8_t expected;
};

// An unwritten 0 is no hex digit, so this also fails when the encoder stops before `length`.
bool all_upper_hex(const HexText& text, std::size_t length) {
  return std::all_of(text.chars.begin(), text.chars.begin() + static_cast<std::ptrdiff_t>(length),
                     is_upper_hex_digit);
}

TEST(HexPairValue, ReadsCharactersTheWayTheRadioDoes) {
  // Sums wrap modulo 256: "a0" is 16 * 49 + 0 = 784, which leaves 0x10, and two NULs give 16 * -48
  // - 48 = -816, which leaves 0xD0.
  const PairCase cases[] = {
      {"digits", '7', 'F', 0x7F},
      {"all ones", 'F', 'F', 0xFF},
      {"leading zero", '0', 'A', 0x0A},
      {"zero", '0', '0', 0x00},
      {"letter high nibble", 'A', '5', 0xA5},
      {"lower case is code minus 48, not ten", 'a', '0', 0x10},
      {"lower case low nibble", '0', 'a', 0x31},
      {"two NULs wrap from a negative sum", 0, 0, 0xD0},
      {"G is past F, so code minus 48", 'G', '0', 0x70},
      {"high code", 0xFF, '0', 0xF0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex_pair_value(c.first, c.second), c.expected) << c.name;
  }
}

TEST(FormatBlockAddress, WritesFourUpperCaseDigits) {
  const std::pair<std::uint16_t, const char*> cases[] = {
      {0, "0000"}, {32, "0020"}, {480, "01E0"}, {2016, "07E0"}, {0xABCD, "ABCD"},
  };
  for (const auto& [address, expected] : cases) {
    const auto digits = format_block_address(address);
    EXPECT_EQ(std::string(digits.begin(), digits.end()), expected) << address;
  }
}

TEST(HexEncodeImage, WritesHighNibbleFirstInUpperCase) {
  RadioImage image;
  image.set_byte(0, 0x2A);
  image.set_byte(1, 0x00);
  image.set_byte(2, 0xF0);
  image.set_byte(3, 0x9B);
  HexText text;
  hex_encode_image(image, 1, text);
  EXPECT_EQ(text_of(text, 0, 8), "2A00F09B");
}

TEST(HexEncodeImage, CoversByteCountByModel) {
  RadioImage image;
  for (std::size_t k = 0; k < large_image_size; ++k)
    image.set_byte(k, 0x11);

  for (const std::uint8_t model : std::to_array<std::uint8_t>({0, 1, 3})) {
    // A new text for each model, or digits left by the one before would hide an encoder that wrote
    // too little.
    HexText text;
    hex_encode_image(image, model, text);
    EXPECT_TRUE(all_upper_hex(text, 2048)) << int(model);
    EXPECT_EQ(text.chars[2048], 0) << int(model);
  }
  HexText text;
  hex_encode_image(image, 2, text);
  EXPECT_TRUE(all_upper_hex(text, 4096));
  EXPECT_EQ(text.chars[4096], 0);
}

TEST(HexDecodeImage, RoundTripsEveryByteValueOfTheLongImage) {
  RadioImage image;
  for (std::size_t k = 0; k < large_image_size; ++k) {
    // 7k alone repeats every 256 bytes; adding k / 256 shifts each block by one, so swapped blocks
    // would show.
    image.set_byte(k, static_cast<std::uint8_t>((k * 7 + k / 256) & 0xFF));
  }
  HexText text;
  hex_encode_image(image, 2, text);
  RadioImage decoded;
  hex_decode_image(text, decoded);
  EXPECT_EQ(decoded, image);
}

TEST(HexDecodeImage, ShortTextLeavesTheRestAsD0) {
  // After a 1024-character download the rest of the text is NUL, which reads as 0xD0.
  HexText text;
  put_text(text, 0, "2A3F");
  for (std::size_t k = 4; k < small_hex_text_length; ++k)
    text.chars[k] = '0';
  RadioImage image;
  hex_decode_image(text, image);
  EXPECT_EQ(image.byte(0), 0x2A);
  EXPECT_EQ(image.byte(1), 0x3F);
  EXPECT_EQ(image.byte(511), 0x00);
  for (std::size_t k = small_image_size; k < large_image_size; ++k) {
    ASSERT_EQ(image.byte(k), 0xD0) << k;
  }
  // Byte 2048 is the first one the decoder's loop does not reach.
  EXPECT_EQ(image.byte(2048), 0) << "bytes past the long image stay untouched";
}

TEST(IsUpperHexDigit, AcceptsOnlyUpperCaseDigits) {
  for (const char good : std::string_view("0123456789ABCDEF")) {
    EXPECT_TRUE(is_upper_hex_digit(static_cast<std::uint8_t>(good))) << good;
  }
  // "/", ":", "@" and "G" sit directly outside the two accepted ranges, so a bound off by one
  // fails here.
  for (const char bad : {'a', 'f', 'G', '/', ':', '@', ' ', '\0'}) {
    EXPECT_FALSE(is_upper_hex_digit(static_cast<std::uint8_t>(bad))) << int{bad};
  }
}

}  // namespace
}  // namespace radioprog
