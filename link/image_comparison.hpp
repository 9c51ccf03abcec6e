// The read-back check after a load: what the radio holds, compared with the image sent, over
// the bytes that the image checksum covers and the checksum itself (bytes 0 to L + 2, less
// bytes 6-9 and 15-47, which the checksum leaves out and the radio may change by itself).
#pragma once

#include <cstddef>
#include <string>

#include "format/radio_image.hpp"

namespace radioprog {

struct ImageDifference {
  std::size_t count = 0;         // bytes that differ
  std::size_t first_offset = 0;  // the first of them, when count > 0
  bool same() const { return count == 0; }
};

// True for the bytes the read-back compares in an image of `geometry`.
bool compared_after_load(std::size_t offset, const ImageGeometry& geometry);

ImageDifference compare_loaded_image(const RadioImage& sent, const RadioImage& held,
                                     const ImageGeometry& geometry);

// The field an image byte belongs to, for a technician: "channel count", "channel 5, transmit
// synthesizer divisor", "tone table 2, tone B entry", "image checksum".
std::string image_field_name(std::size_t offset, const ImageGeometry& geometry);

}  // namespace radioprog
