#include "download_check.hpp"

#include <cstdio>

#include "radio_image.hpp"

namespace radioprog {

namespace {

bool is_upper_hex_digit(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// The messages are short; 128 characters hold the longest with room to spare.
using MessageLine = char[128];

}  // namespace

DownloadCheck check_download(const HexText& text, std::size_t length) {
  DownloadCheck check;
  if (length != small_hex_text_length && length != large_hex_text_length) {
    check.fault = DownloadFault::wrong_length;
    MessageLine line;
    std::snprintf(line, sizeof line, "the radio sent %zu characters, expected %zu or %zu", length,
                  small_hex_text_length, large_hex_text_length);
    check.message = line;
    return check;
  }

  for (std::size_t k = 0; k < length; ++k) {
    const std::uint8_t c = text.chars[k];
    if (!is_upper_hex_digit(c)) {
      check.fault = DownloadFault::bad_character;
      check.position = k;
      check.character = c;
      // Counted from 1 for the technician.
      MessageLine line;
      std::snprintf(line, sizeof line, "character %zu of %zu is not a hex digit (0x%02X)", k + 1,
                    length, static_cast<unsigned>(c));
      check.message = line;
      return check;
    }
  }

  RadioImage image;
  hex_decode_image(text, image);
  const ImageGeometry& geometry =
      length == large_hex_text_length ? large_image_geometry : small_image_geometry;
  const std::uint16_t computed = image_checksum(image, geometry);
  const std::uint16_t stored = stored_image_checksum(image, geometry);
  if (computed != stored) {
    check.fault = DownloadFault::bad_checksum;
    check.computed_sum = computed;
    check.stored_sum = stored;
    MessageLine line;
    std::snprintf(line, sizeof line, "image checksum is 0x%04X, the radio's image says 0x%04X",
                  static_cast<unsigned>(computed), static_cast<unsigned>(stored));
    check.message = line;
  }
  return check;
}

}  // namespace radioprog
