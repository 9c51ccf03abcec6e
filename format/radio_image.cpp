/*
 * Computes an image's checksum in one routine that both storing and checking use, so the two
 * cannot differ in which bytes they cover.
 */
#include "format/radio_image.hpp"

#include "format/models.hpp"

namespace radioprog {

std::uint16_t image_checksum(const RadioImage& image, const ImageGeometry& geometry) {
  unsigned sum = 0;
  // The bound is inclusive because byte L is itself covered.
  for (std::size_t i = 0; i <= geometry.checksum_last; ++i) {
    bool left_out = false;
    for (const auto& range : checksum_excluded)
      left_out = left_out || (i >= range.first && i <= range.last);
    if (!left_out) sum += image.byte(i);
  }
  return static_cast<std::uint16_t>(sum & 0xFFFF);
}

void store_image_checksum(RadioImage& image, std::uint8_t model_index) {
  const auto geometry = image_geometry_for_model(model_index);
  // L+1 and L+2 lie past the summed bytes, so storing again changes nothing.
  image.set_u16_be(geometry.checksum_last + 1, image_checksum(image, geometry));
}

std::uint16_t stored_image_checksum(const RadioImage& image, const ImageGeometry& geometry) {
  return image.u16_be(geometry.checksum_last + 1);
}

bool image_checksum_matches(const RadioImage& image, const ImageGeometry& geometry) {
  return stored_image_checksum(image, geometry) == image_checksum(image, geometry);
}

}  // namespace radioprog
