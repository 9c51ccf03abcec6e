#include "link/read_back.hpp"

#include <gtest/gtest.h>

#include <string>

#include "format/hex_text.hpp"
#include "line/testing/scripted_line.hpp"

namespace radioprog {
namespace {

RadioImage sent_image(std::uint8_t model_index) {
  RadioImage image;
  const ImageGeometry geometry = image_geometry_for_model(model_index);
  for (std::size_t k = 0; k < geometry.size; ++k)
    image.set_byte(k, static_cast<std::uint8_t>(k * 29 + 3));
  image.set_byte(4, model_index == 2 ? 128 : 16);  // the channel count sets the length read
  store_image_checksum(image, model_index);
  return image;
}

std::string radio_text_of(const RadioImage& image, std::uint8_t model_index) {
  HexText text;
  hex_encode_image(image, model_index, text);
  const std::size_t length = image_geometry_for_model(model_index).size * 2;
  return std::string(text.chars.begin(), text.chars.begin() + static_cast<long>(length));
}

TEST(ReadBack, SameImageAndBytesTheRadioMayChange) {
  for (const std::uint8_t model : {std::uint8_t{1}, std::uint8_t{2}}) {
    const RadioImage sent = sent_image(model);
    RadioImage held = sent;
    held.set_byte(7, 0x99);   // a constant byte the checksum leaves out
    held.set_byte(20, 0x99);  // the mode table
    ScriptedLine line;
    line.reply_to_g7(radio_text_of(held, model));
    LinkState state;
    const ReadBackResult r = read_back_and_compare(line, state, sent, model);
    EXPECT_EQ(r.status, ReadBackStatus::same) << int{model} << ": " << r.message;
    EXPECT_TRUE(r.link.ok());
    EXPECT_EQ(line.sent_text(), "UG7G9") << "one exchange, as a download";
  }
}

TEST(ReadBack, ADifferenceNamesTheFirstByteItsFieldAndTheCount) {
  const RadioImage sent = sent_image(1);
  RadioImage held = sent;
  for (std::size_t k = 256; k < 266; ++k)
    held.set_byte(k, static_cast<std::uint8_t>(~sent.byte(k)));  // channel 1
  ScriptedLine line;
  line.reply_to_g7(radio_text_of(held, 1));
  LinkState state;
  const ReadBackResult r = read_back_and_compare(line, state, sent, 1);
  ASSERT_EQ(r.status, ReadBackStatus::differs);
  EXPECT_EQ(r.difference.first_offset, 256u);
  EXPECT_EQ(r.difference.count, 10u);
  const auto hex = [](unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", v);
    return std::string(text);
  };
  EXPECT_EQ(r.message,
            "the radio does not hold what was loaded: byte 256 (channel 1, receive "
            "first byte) is " +
                hex(held.byte(256)) + " where " + hex(sent.byte(256)) +
                " was sent; 10 bytes differ");
}

TEST(ReadBack, AShorterImageThanSentDiffers) {
  // A 128-channel load read back as the short image (the radio kept another channel count).
  const RadioImage sent = sent_image(2);
  RadioImage held = sent;
  held.set_byte(4, 16);
  ScriptedLine line;
  line.reply_to_g7(radio_text_of(held, 1));
  LinkState state;
  const ReadBackResult r = read_back_and_compare(line, state, sent, 2);
  ASSERT_EQ(r.status, ReadBackStatus::differs);
  EXPECT_EQ(r.difference.first_offset, 4u);
  EXPECT_NE(r.message.find("(channel count)"), std::string::npos) << r.message;
}

TEST(ReadBack, AStalledReadBackIsALinkFailure) {
  const RadioImage sent = sent_image(1);
  ScriptedLine line;
  line.reply_to_g7(radio_text_of(sent, 1).substr(0, 300));
  LinkState state;
  const ReadBackResult r = read_back_and_compare(line, state, sent, 1);
  EXPECT_EQ(r.status, ReadBackStatus::link_failed);
  EXPECT_EQ(r.link.status, LinkStatus::timed_out);
  EXPECT_EQ(r.link.message, "the radio stopped sending after 300 of 1024 characters");
}

}  // namespace
}  // namespace radioprog
