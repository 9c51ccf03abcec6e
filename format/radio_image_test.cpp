/*
 * Pins down the byte layout of a radio image: where channel blocks start, how large each model's
 * image is, which bytes the checksum adds up and where the sum is stored. Each test builds its own
 * images, so none depends on another.
 */
#include "format/radio_image.hpp"

#include "format/models.hpp"

#include <gtest/gtest.h>

#include <array>

namespace radioprog {
namespace {

TEST(RadioImage, ChannelBlockOffsets) {
  // Channels count from 1 and blocks are ten bytes long: channel 16 starts at 256 + 15 * 10 = 406,
  // so its last byte is 415.
  EXPECT_EQ(channel_block_offset(1), 256u);
  EXPECT_EQ(channel_block_offset(16) + 9, 415u);
  EXPECT_EQ(channel_block_offset(128) + 9, 1535u);
}

TEST(RadioImage, GeometryByModel) {
  for (const std::uint8_t model : std::to_array<std::uint8_t>({0, 1, 3})) {
    EXPECT_EQ(image_geometry_for_model(model).size, 512u);
    EXPECT_EQ(image_geometry_for_model(model).blocks, 16);
  }
  EXPECT_EQ(image_geometry_for_model(2).size, 2048u);
  EXPECT_EQ(image_geometry_for_model(2).blocks, 64);
  EXPECT_EQ(image_geometry_for_model(2).checksum_last, 1535u);
}

TEST(RadioImage, ChecksumLeavesOutConstantsAndModeTable) {
  RadioImage image;
  image.set_byte(0, 0x2A);
  image.set_byte(415, 0x01);
  const auto base = image_checksum(image, small_image_geometry);
  EXPECT_EQ(base, 0x2B);
  for (std::size_t i : {6, 7, 8, 9, 15, 16, 31, 47}) {
    RadioImage changed = image;
    changed.set_byte(i, 0xFF);
    EXPECT_EQ(image_checksum(changed, small_image_geometry), base) << i;
  }
  // Counted bytes at the edges of the gaps: 5 and 10 enclose 6 to 9, and 48 follows 47. One more
  // in a byte must give one more in the sum, 0x2C.
  for (std::size_t i : {1, 5, 10, 14, 48, 415}) {
    RadioImage changed = image;
    changed.set_byte(i, static_cast<std::uint8_t>(changed.byte(i) + 1));
    EXPECT_EQ(image_checksum(changed, small_image_geometry), base + 1) << i;
  }
  // Bytes past L are not summed.
  RadioImage changed = image;
  changed.set_byte(416, 9);
  EXPECT_EQ(image_checksum(changed, small_image_geometry), base);
}

TEST(RadioImage, ChecksumWrapsAndIsStoredHighByteFirst) {
  RadioImage image;
  for (std::size_t i = 48; i <= 1535; ++i)
    image.set_byte(i, 0xFF);  // 1488 * 255 = 0x5CA30
  // Only the low 16 bits of 0x5CA30 are kept, so 0xCA30 goes into the two bytes after the last
  // summed one, 1535.
  store_image_checksum(image, 2);
  EXPECT_EQ(image.byte(1536), 0xCA);
  EXPECT_EQ(image.byte(1537), 0x30);
  EXPECT_TRUE(image_checksum_matches(image, large_image_geometry));
  image.set_byte(100, 0);
  EXPECT_FALSE(image_checksum_matches(image, large_image_geometry));
}

}  // namespace
}  // namespace radioprog
