/*
 * Tests the check that follows a load: which image bytes count, how differences are tallied, and
 * what name a technician reads for a byte. The comparison test fills an image with a pattern,
 * flips chosen bytes in a copy and compares the two; the other tests ask about single offsets.
 * Each case carries its geometry, because the same offset can mean different things in a small and
 * a large image. Many offsets sit at the edge of a range, where an off-by-one would show.
 */
#include "link/image_comparison.hpp"

#include <gtest/gtest.h>

namespace radioprog {
namespace {

// The step of 13 is odd, so the values run through all 256 before repeating and neighbouring bytes
// always differ; offset 20 gives 265, stored as 9.
RadioImage patterned(const ImageGeometry& geometry) {
  RadioImage image;
  for (std::size_t k = 0; k < geometry.size; ++k)
    image.set_byte(k, static_cast<std::uint8_t>(k * 13 + 5));
  return image;
}

struct ChangeCase {
  const char* name;
  const ImageGeometry* geometry;
  // Offsets to flip in the held image. List each one once, since a second flip would restore the
  // byte.
  std::vector<std::size_t> changed;
  std::size_t count;  // of those, the bytes compared
  // Checked only when count is above 0; otherwise the 0 is a filler.
  std::size_t first;
};

TEST(CompareLoadedImage, CountsTheComparedBytesThatDifferAndNamesTheFirst) {
  // Offsets 5, 10, 14 and 48 border the left-out ranges 6-9 and 15-47, so all four count. The last
  // case lists 900 before 300, so reporting the first change made instead of the lowest offset
  // would fail.
  const ChangeCase cases[] = {
      {"same image", &small_image_geometry, {}, 0, 0},
      {"the marker", &small_image_geometry, {0}, 1, 0},
      {"constants and mode table are the radio's own",
       &small_image_geometry,
       {6, 7, 8, 9, 15, 16, 30, 47},
       0,
       0},
      {"the bytes around the left-out ones count", &small_image_geometry, {5, 10, 14, 48}, 4, 5},
      {"a small image's checksum", &small_image_geometry, {416, 417}, 2, 416},
      {"past a small image's checksum nothing counts",
       &small_image_geometry,
       {418, 500, 511},
       0,
       0},
      {"a large image's last channel and checksum", &large_image_geometry, {1535, 1537}, 2, 1535},
      {"past a large image's checksum nothing counts", &large_image_geometry, {1538, 2047}, 0, 0},
      {"the first difference is the lowest offset",
       &large_image_geometry,
       {900, 300, 1200},
       3,
       300},
  };
  for (const auto& c : cases) {
    const RadioImage sent = patterned(*c.geometry);
    RadioImage held = sent;
    // Flipping one bit guarantees that the byte differs from the one sent, whatever the pattern
    // put there.
    for (const std::size_t k : c.changed)
      held.set_byte(k, static_cast<std::uint8_t>(held.byte(k) ^ 0x01));
    const ImageDifference d = compare_loaded_image(sent, held, *c.geometry);
    EXPECT_EQ(d.count, c.count) << c.name;
    EXPECT_EQ(d.same(), c.count == 0) << c.name;
    if (c.count > 0) {
      EXPECT_EQ(d.first_offset, c.first) << c.name;
    }
  }
}

// The bytes the read-back compares: the checksum's bytes and the checksum, less what the radio
// may change by itself; nothing after the checksum.
TEST(ComparedAfterLoad, TheChecksumsBytesAndTheChecksumLessTheRadiosOwn) {
  // Neighbours on both sides of a limit are paired, such as 5 and 6, 47 and 48, or 417 and 418, so
  // a limit moved by one byte fails.
  const struct {
    std::size_t offset;
    const ImageGeometry* geometry;
    bool compared;
  } cases[] = {
      {0, &small_image_geometry, true},     {5, &small_image_geometry, true},
      {6, &small_image_geometry, false},    {9, &small_image_geometry, false},
      {10, &small_image_geometry, true},    {15, &small_image_geometry, false},
      {47, &small_image_geometry, false},   {48, &small_image_geometry, true},
      {417, &small_image_geometry, true},   {418, &small_image_geometry, false},
      {511, &small_image_geometry, false},  {1537, &large_image_geometry, true},
      {1538, &large_image_geometry, false}, {2047, &large_image_geometry, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compared_after_load(c.offset, *c.geometry), c.compared)
        << c.offset << " of " << c.geometry->size;
  }
}

// Channel records are 10 bytes each from offset 256, the receive half first. Offset 415 is 256 +
// 15 * 10 + 9, the last byte of channel 16. Offset 416 then starts the checksum of a small image
// but channel 17 of a large one. The three tone tables take 48 bytes each from offset 112,
// beginning with an 8-byte header, so 167 is the last header byte of table 2.
TEST(ImageFieldName, NamesEveryKindOfByte) {
  const struct {
    std::size_t offset;
    const ImageGeometry* geometry;
    const char* name;
  } cases[] = {
      {0, &small_image_geometry, "image marker"},
      {1, &small_image_geometry, "band and carrier control timer byte"},
      {3, &small_image_geometry, "zero bytes 2-3"},
      {4, &small_image_geometry, "channel count"},
      {5, &small_image_geometry, "option byte"},
      {12, &small_image_geometry, "zero bytes 10-12"},
      {20, &small_image_geometry, "mode table"},
      {13, &small_image_geometry, "scan hang time"},
      {14, &small_image_geometry, "scan hang time"},
      {95, &small_image_geometry, "zero bytes 48-95"},
      {96, &small_image_geometry, "decode flags of channel 1"},
      {111, &small_image_geometry, "decode flags of channel 16"},
      {112, &small_image_geometry, "tone table 1, header"},
      {120, &small_image_geometry, "tone table 1, tone A entry"},
      {159, &small_image_geometry, "tone table 1, tone D entry"},
      {167, &small_image_geometry, "tone table 2, header"},
      {255, &small_image_geometry, "tone table 3, tone D entry"},
      {256, &small_image_geometry, "channel 1, receive first byte"},
      {258, &small_image_geometry, "channel 1, receive synthesizer divisor"},
      {260, &small_image_geometry, "channel 1, receive squelch byte"},
      {261, &small_image_geometry, "channel 1, transmit first byte"},
      {263, &small_image_geometry, "channel 1, transmit synthesizer divisor"},
      {264, &small_image_geometry, "channel 1, transmit squelch value"},
      {415, &small_image_geometry, "channel 16, transmit squelch byte"},
      {416, &small_image_geometry, "image checksum"},
      {417, &small_image_geometry, "image checksum"},
      {416, &large_image_geometry, "channel 17, receive first byte"},
      {1535, &large_image_geometry, "channel 128, transmit squelch byte"},
      {1537, &large_image_geometry, "image checksum"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(image_field_name(c.offset, *c.geometry), c.name) << c.offset;
  }
}

}  // namespace
}  // namespace radioprog
