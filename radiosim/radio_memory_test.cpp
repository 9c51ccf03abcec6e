/*
 * Checks fresh images against known bytes and checksums, and the image file by saving and loading
 * in a temporary directory. The file tests share a fixture that gives each test its own directory
 * and clears it away afterwards.
 */
#include "radiosim/radio_memory.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace radioprog {
namespace {

TEST(FreshRadioImage, EveryModelHasItsSizeChannelCountAndAValidChecksum) {
  const struct {
    int channels;
    std::size_t size;
    bool tone_tables;
  } models[] = {{2, 512, true}, {4, 512, false}, {16, 512, true}, {128, 2048, false}};
  for (const auto& m : models) {
    SCOPED_TRACE(m.channels);
    const RadioImage image = fresh_radio_image(m.channels);
    EXPECT_EQ(memory_size_for_channels(m.channels), m.size);
    EXPECT_EQ(image.byte(4), m.channels);
    const ImageGeometry geometry = m.size == 2048 ? large_image_geometry : small_image_geometry;
    EXPECT_TRUE(image_checksum_matches(image, geometry));
    // Byte 7 of the first tone table, which starts at 112, is 0x80 for the models that have tone
    // tables; in the others it must be something else.
    EXPECT_EQ(image.byte(112 + 7) == 0x80, m.tone_tables) << "tone table format byte";
    // The two checksum bytes follow checksum_last, so the first byte after them is at + 3. The
    // loop runs to the end of the buffer, past the memory of either size.
    for (std::size_t i = geometry.checksum_last + 3; i < image_buffer_size; ++i) {
      ASSERT_EQ(image.byte(i), 0) << "byte " << i << " after the checksum";
    }
  }
}

TEST(FreshRadioImage, IsTheImageOfABlankPersonality) {
  // A blank 16-channel personality of band 1 has these first 16 bytes and checksum 0x132C, the
  // same as a 128-channel one the checksum 0x01D8.
  const RadioImage sixteen = fresh_radio_image(16, 1);
  // Byte 1 is 0x3F: band 1 plus 2 in the high half, F in the low. Bytes 13 and 14 are 0x07D0, high
  // byte first, which is 2000.
  const std::uint8_t head[16] = {0x2A, 0x3F, 0x00, 0x00, 0x10, 0x18, 0x07, 0x01,
                                 0x01, 0x00, 0x00, 0x00, 0x00, 0x07, 0xD0, 0x00};
  for (std::size_t i = 0; i < 16; ++i)
    EXPECT_EQ(sixteen.byte(i), head[i]) << "byte " << i;
  EXPECT_EQ(stored_image_checksum(sixteen, small_image_geometry), 0x132C);
  const RadioImage large = fresh_radio_image(128, 1);
  EXPECT_EQ(stored_image_checksum(large, large_image_geometry), 0x01D8);
  EXPECT_EQ(fresh_radio_image(16, 4).byte(1), 0x6F) << "band code is the band index plus 2";
}

class ImageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(mkdtemp(dir_), nullptr);
    path_ = std::string(dir_) + "/radio.img";
  }
  void TearDown() override {
    // The file goes first because rmdir removes an empty directory only. A test that left no file
    // does no harm here.
    std::remove(path_.c_str());
    rmdir(dir_);
  }
  // A writable array, since mkdtemp puts the real name in place of the X characters.
  char dir_[32] = "/tmp/radio_memory_XXXXXX";
  std::string path_;
};

TEST_F(ImageFileTest, SavedMemoryLoadsBackForBothSizes) {
  for (const int channels : {16, 128}) {
    RadioImage image = fresh_radio_image(channels);
    // Byte 300 lies inside both sizes, so the same mark serves for both. The second round also
    // replaces a 512-byte file with one of 2048.
    image.set_byte(300, 0xA5);
    const std::size_t size = memory_size_for_channels(channels);
    image.set_byte(size, 0x77);  // past the memory: must not be written
    ASSERT_EQ(save_image_file(path_, image, size), "");
    const LoadedMemory loaded = load_image_file(path_);
    ASSERT_TRUE(loaded.image) << loaded.error;
    EXPECT_EQ(loaded.size, size);
    EXPECT_EQ(loaded.image->byte(300), 0xA5);
    EXPECT_EQ(loaded.image->byte(size), 0);
  }
}

TEST_F(ImageFileTest, MissingAndMisfitFiles) {
  // Must come before the loop, which creates the file.
  const LoadedMemory missing = load_image_file(path_);
  EXPECT_TRUE(missing.missing);
  EXPECT_FALSE(missing.image);

  // The lengths are an empty file, one byte short of the small size, one byte over the large size,
  // and one well beyond what the loader reads.
  for (const std::size_t length :
       {std::size_t{0}, std::size_t{511}, std::size_t{3218}, std::size_t{2049}}) {
    { std::ofstream(path_, std::ios::binary) << std::string(length, '\0'); }
    const LoadedMemory loaded = load_image_file(path_);
    EXPECT_FALSE(loaded.image) << length;
    EXPECT_FALSE(loaded.missing);
    EXPECT_NE(loaded.error.find("is not a radio image"), std::string::npos) << loaded.error;
  }
  // The directory does not exist, so no file can be made there and a reason must come back.
  EXPECT_NE(save_image_file(std::string(dir_) + "/no/such/dir.img", RadioImage{}, 512), "");
}

}  // namespace
}  // namespace radioprog
