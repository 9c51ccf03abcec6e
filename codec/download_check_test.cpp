#include "codec/download_check.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "format/radio_image.hpp"

namespace radioprog {
namespace {

// The text the radio sends for an image with some data in it and a correct checksum.
HexText text_of_radio(std::uint8_t model_index) {
  RadioImage image;
  image.set_byte(0, 0x2A);
  image.set_byte(1, 0x3F);
  image.set_byte(4, model_index == 2 ? 128 : 16);
  for (std::size_t i = 256; i < 1536; ++i)
    image.set_byte(i, static_cast<std::uint8_t>(i * 13));
  store_image_checksum(image, model_index);
  HexText text;
  hex_encode_image(image, model_index, text);
  return text;
}

struct Size {
  std::uint8_t model_index;
  std::size_t length;
  std::size_t checksum_at;
};
constexpr Size sizes[] = {{1, 1024, 416}, {2, 4096, 1536}};

TEST(DownloadCheck, GoodDownloadOfEitherLength) {
  for (const auto& s : sizes) {
    const DownloadCheck check = check_download(text_of_radio(s.model_index), s.length);
    EXPECT_TRUE(check.ok()) << s.length << ": " << check.message;
    EXPECT_EQ(check.message, "");
  }
}

TEST(DownloadCheck, FirstCharacterThatIsNotAnUpperCaseHexDigit) {
  struct Case {
    std::size_t length;
    std::size_t position;
    std::uint8_t character;
    const char* message;
  };
  const Case cases[] = {
      {1024, 516, 'G', "character 517 of 1024 is not a hex digit (0x47)"},
      {1024, 0, 'a', "character 1 of 1024 is not a hex digit (0x61)"},
      {1024, 1023, 0x00, "character 1024 of 1024 is not a hex digit (0x00)"},
      {1024, 8, '/', "character 9 of 1024 is not a hex digit (0x2F)"},
      {4096, 4095, ':', "character 4096 of 4096 is not a hex digit (0x3A)"},
      {4096, 2000, 0xFF, "character 2001 of 4096 is not a hex digit (0xFF)"},
  };
  for (const auto& c : cases) {
    HexText text = text_of_radio(c.length == 4096 ? 2 : 1);
    text.chars[c.position] = c.character;
    if (c.position + 1 < c.length) text.chars[c.position + 1] = '@';  // a second, later fault
    const DownloadCheck check = check_download(text, c.length);
    EXPECT_EQ(check.fault, DownloadFault::bad_character) << c.message;
    EXPECT_EQ(check.position, c.position) << c.message;
    EXPECT_EQ(check.character, c.character) << c.message;
    EXPECT_EQ(check.message, c.message);
  }
}

TEST(DownloadCheck, CharactersBeyondTheLengthAreNotLookedAt) {
  HexText text = text_of_radio(1);
  text.chars[1024] = 'x';
  EXPECT_TRUE(check_download(text, 1024).ok());
}

TEST(DownloadCheck, ChecksumMismatch) {
  for (const auto& s : sizes) {
    HexText text = text_of_radio(s.model_index);
    // Raise the low digit of the stored checksum's low byte by one.
    RadioImage image;
    hex_decode_image(text, image);
    const std::uint16_t stored = image.u16_be(s.checksum_at);
    image.set_u16_be(s.checksum_at, static_cast<std::uint16_t>(stored + 1));
    hex_encode_image(image, s.model_index, text);

    const DownloadCheck check = check_download(text, s.length);
    EXPECT_EQ(check.fault, DownloadFault::bad_checksum) << s.length;
    EXPECT_EQ(check.computed_sum, stored) << s.length;
    EXPECT_EQ(check.stored_sum, static_cast<std::uint16_t>(stored + 1)) << s.length;
  }
}

TEST(DownloadCheck, ChecksumMessageNamesBothSums) {
  // An image whose covered bytes add up to 0x132D while it carries 0x132C.
  RadioImage image;
  image.set_byte(0, 0x2A);  // 42 + 19 x 255 + 22 = 0x132D
  for (std::size_t i = 256; i < 275; ++i)
    image.set_byte(i, 0xFF);
  image.set_byte(275, 22);
  image.set_u16_be(416, 0x132C);
  image.set_byte(6, 0x77);  // outside the sum
  HexText text;
  hex_encode_image(image, 1, text);
  const DownloadCheck check = check_download(text, 1024);
  EXPECT_EQ(check.message, "image checksum is 0x132D, the radio's image says 0x132C");
}

TEST(DownloadCheck, ChecksumPlaceFollowsTheLength) {
  // A long image read as the long image: the bytes at 416-417 are channel data, not a checksum.
  HexText text = text_of_radio(2);
  text.chars[2 * 416] = text.chars[2 * 416] == 'F' ? '0' : 'F';
  EXPECT_EQ(check_download(text, 4096).fault, DownloadFault::bad_checksum);  // covered byte
  const HexText good = text_of_radio(2);
  EXPECT_TRUE(check_download(good, 4096).ok());
  // The same text cut to 1024 characters is judged by the short image's checksum place.
  EXPECT_EQ(check_download(good, 1024).fault, DownloadFault::bad_checksum);
}

TEST(DownloadCheck, BadCharacterIsReportedBeforeTheChecksum) {
  HexText text = text_of_radio(1);
  text.chars[100] = 'g';  // breaks the checksum too
  EXPECT_EQ(check_download(text, 1024).fault, DownloadFault::bad_character);
}

// A line that sends only "0" after the request, or an image that is no radio's, checks out by
// its checksum alone; the marker and the channel count tell it apart.
TEST(DownloadCheck, ImageThatNoRadioSends) {
  struct Case {
    const char* name;
    std::size_t length;
    std::uint8_t marker;
    std::uint8_t count;
    DownloadFault fault;
    const char* message;
  };
  const Case cases[] = {
      {"all zeros", 1024, 0x00, 0, DownloadFault::bad_marker,
       "image byte 0 is 0x00, where a radio's image starts with 0x2A"},
      {"all zeros, long", 4096, 0x00, 0, DownloadFault::bad_marker,
       "image byte 0 is 0x00, where a radio's image starts with 0x2A"},
      {"no channel count", 1024, 0x2A, 0, DownloadFault::bad_channel_count,
       "image byte 4 says 0 channels, which no radio with a 512-byte image has"},
      {"128 channels in the short image", 1024, 0x2A, 128, DownloadFault::bad_channel_count,
       "image byte 4 says 128 channels, which no radio with a 512-byte image has"},
      {"16 channels in the long image", 4096, 0x2A, 16, DownloadFault::bad_channel_count,
       "image byte 4 says 16 channels, which no radio with a 2048-byte image has"},
      {"2 channels", 1024, 0x2A, 2, DownloadFault::none, ""},
      {"4 channels", 1024, 0x2A, 4, DownloadFault::none, ""},
      {"16 channels", 1024, 0x2A, 16, DownloadFault::none, ""},
      {"128 channels", 4096, 0x2A, 128, DownloadFault::none, ""},
  };
  for (const auto& c : cases) {
    RadioImage image;
    image.set_byte(0, c.marker);
    image.set_byte(4, c.count);
    const std::uint8_t model = c.length == 4096 ? 2 : 1;
    store_image_checksum(image, model);
    HexText text;
    hex_encode_image(image, model, text);
    const DownloadCheck check = check_download(text, c.length);
    EXPECT_EQ(check.fault, c.fault) << c.name;
    EXPECT_EQ(check.message, c.message) << c.name;
  }
}

TEST(DownloadCheck, UnexpectedLength) {
  const DownloadCheck check = check_download(text_of_radio(1), 1000);
  EXPECT_EQ(check.fault, DownloadFault::wrong_length);
  EXPECT_EQ(check.message, "the radio sent 1000 characters, expected 1024 or 4096");
}

}  // namespace
}  // namespace radioprog
