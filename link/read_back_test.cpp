/*
 * Checks the verdict and wording of compare_read_back on images built in memory, with no radio
 * link. Each test builds a sent image, copies it as the held one and alters chosen bytes of the
 * copy, so those bytes are the only differences the comparison can meet.
 */
#include "link/read_back.hpp"

#include <gtest/gtest.h>

#include <string>

namespace radioprog {
namespace {

RadioImage sent_image(std::uint8_t model_index) {
  RadioImage image;
  const ImageGeometry geometry = image_geometry_for_model(model_index);
  // The cast keeps the low 8 bits: byte 9 is 264, stored as 8. As 29 is odd, 256 bytes in a row
  // all have different values.
  for (std::size_t k = 0; k < geometry.size; ++k)
    image.set_byte(k, static_cast<std::uint8_t>(k * 29 + 3));
  image.set_byte(4, model_index == 2 ? 128 : 16);  // the channel count sets the length read
  // Comes after the last byte is set, so that the checksum is computed over the final contents.
  store_image_checksum(image, model_index);
  return image;
}

TEST(ReadBack, SameImageAndBytesTheRadioMayChange) {
  for (const std::uint8_t model : {std::uint8_t{1}, std::uint8_t{2}}) {
    const RadioImage sent = sent_image(model);
    RadioImage held = sent;
    // The fill gives 206 at byte 7 and 71 at byte 20, so 0x99 (153) changes both.
    held.set_byte(7, 0x99);   // a constant byte the checksum leaves out
    held.set_byte(20, 0x99);  // the mode table
    const ReadBackResult r = compare_read_back(sent, held, model);
    EXPECT_EQ(r.status, ReadBackStatus::same) << int{model} << ": " << r.message;
    EXPECT_EQ(r.message, "");
  }
}

TEST(ReadBack, ADifferenceNamesTheFirstByteItsFieldAndTheCount) {
  const auto hex = [](unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", v);
    return std::string(text);
  };
  const struct {
    std::size_t changed;  // bytes from 256 on (channel 1)
    const char* count;
  } cases[] = {{10, "10 bytes differ"}, {1, "1 byte differs"}};
  for (const auto& c : cases) {
    const RadioImage sent = sent_image(1);
    RadioImage held = sent;
    // A complement never equals its original, so exactly c.changed bytes differ.
    for (std::size_t k = 256; k < 256 + c.changed; ++k)
      held.set_byte(k, static_cast<std::uint8_t>(~sent.byte(k)));
    const ReadBackResult r = compare_read_back(sent, held, 1);
    ASSERT_EQ(r.status, ReadBackStatus::differs);
    EXPECT_EQ(r.difference.first_offset, 256u);
    EXPECT_EQ(r.difference.count, c.changed);
    EXPECT_EQ(r.message,
              "the radio does not hold what was loaded: byte 256 (channel 1, receive "
              "first byte) is " +
                  hex(held.byte(256)) + " where " + hex(sent.byte(256)) + " was sent; " + c.count);
  }
}

TEST(ReadBack, AShorterImageThanSentDiffers) {
  // A 128-channel load read back as the short image (the radio kept another channel count).
  const RadioImage sent = sent_image(2);
  RadioImage held = sent;
  held.set_byte(4, 16);
  const ReadBackResult r = compare_read_back(sent, held, 2);
  ASSERT_EQ(r.status, ReadBackStatus::differs);
  EXPECT_EQ(r.difference.first_offset, 4u);
  // Matches only the field's name, leaving the difference count unpinned.
  EXPECT_NE(r.message.find("(channel count)"), std::string::npos) << r.message;
}

}  // namespace
}  // namespace radioprog
