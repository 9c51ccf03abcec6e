/*
 * Checks the model lookups against a table of expected facts, then against codes and channel
 * counts that belong to no model. The first test goes from a code to its facts, image geometry and
 * listing shape, and back from the channel count to the code. The later tests fix what the lookups
 * answer for unknown codes and the reverse lookup by image size.
 */
#include "format/models.hpp"

#include <gtest/gtest.h>

namespace radioprog {
namespace {

TEST(Models, TableByModelCode) {
  const struct {
    std::uint8_t code;
    int channels, modes, per_mode;
    bool tones;
    std::size_t image_size;
    bool short_listing, options;
  } table[] = {
      {0, 2, 1, 2, true, 512, false, false},
      {1, 16, 1, 16, true, 512, false, true},
      {2, 128, 8, 16, false, 2048, true, true},
      {3, 4, 1, 4, false, 512, true, false},
  };
  for (const auto& row : table) {
    const auto m = model_facts(row.code);
    // ASSERT rather than EXPECT, because the lines below dereference m. The code is printed
    // through int{} since a uint8_t would stream as a character.
    ASSERT_TRUE(m) << int{row.code};
    EXPECT_EQ(m->channel_count, row.channels) << int{row.code};
    EXPECT_EQ(m->modes, row.modes) << int{row.code};
    EXPECT_EQ(m->channels_per_mode, row.per_mode) << int{row.code};
    EXPECT_EQ(m->tone_tables, row.tones) << int{row.code};
    EXPECT_EQ(model_has_tone_tables(row.code), row.tones) << int{row.code};
    EXPECT_EQ(image_geometry_for_model(row.code).size, row.image_size) << int{row.code};
    EXPECT_EQ(listing_shape(row.code).short_listing, row.short_listing) << int{row.code};
    EXPECT_EQ(listing_shape(row.code).radio_options, row.options) << int{row.code};
    EXPECT_EQ(listing_shape(row.code).tone_tables, row.tones) << int{row.code};
    // Works as a round trip because the four channel counts differ: 16 must lead back to code 1.
    EXPECT_EQ(model_with_channel_count(row.channels)->model_index, row.code);
  }
}

TEST(Models, CodesThatAreNoModel) {
  // 4 is the first code past the table, 255 the largest a byte holds.
  for (int code : {4, 5, 255}) {
    const auto c = static_cast<std::uint8_t>(code);
    EXPECT_FALSE(model_facts(c)) << code;
    EXPECT_FALSE(model_channel_count(c)) << code;
    EXPECT_FALSE(model_has_tone_tables(c)) << code;
    EXPECT_EQ(image_geometry_for_model(c).size, 512u) << code;
    // The report lists such a code with options and tone tables, one mode of 4 channels.
    const ListingShape shape = listing_shape(c);
    EXPECT_TRUE(shape.radio_options && shape.tone_tables && !shape.short_listing) << code;
    EXPECT_EQ(shape.modes, 1) << code;
    EXPECT_EQ(shape.channels_per_mode, 4) << code;
  }
  for (int n : {0, 1, 3, 8, 32, 256})
    EXPECT_FALSE(model_with_channel_count(n)) << n;
}

TEST(Models, ImageSizeGivesAModelOfThatSize) {
  EXPECT_EQ(image_geometry_for_model(model_index_with_image_size(2048)).size, 2048u);
  // Codes 0, 1 and 3 share the 512-byte size, so the test compares sizes and leaves open which
  // code comes back.
  EXPECT_EQ(image_geometry_for_model(model_index_with_image_size(512)).size, 512u);
}

}  // namespace
}  // namespace radioprog
