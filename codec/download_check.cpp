/*
 * Judges a received image text in a fixed order: length, characters, checksum, marker, channel
 * count. Each step relies on the ones before it, since the length bounds the character scan and
 * only hex digits make a meaningful image to sum. The first failure ends the check and fills the
 * result with its fault, the values that show it and a one-line message.
 */
#include "codec/download_check.hpp"

#include <cstdio>
#include <utility>

#include "format/models.hpp"
#include "format/radio_image.hpp"
#include "system/text_format.hpp"

namespace radioprog {

DownloadCheck check_download(const HexText& text, std::size_t length) {
  DownloadCheck check;
  if (length != small_hex_text_length && length != large_hex_text_length) {
    check.fault = DownloadFault::wrong_length;
    check.message = format_text("the radio sent %zu characters, expected %zu or %zu", length,
                                small_hex_text_length, large_hex_text_length);
    return check;
  }

  // Only the first `length` characters are scanned; what the buffer holds after them does not
  // count.
  for (std::size_t k = 0; k < length; ++k) {
    const std::uint8_t c = text.chars[k];
    if (!is_upper_hex_digit(c)) {
      check.fault = DownloadFault::bad_character;
      // The stored position stays 0-based while the message adds one: position 516 is reported as
      // character 517.
      check.position = k;
      check.character = c;
      // Counted from 1 for the technician.
      check.message = format_text("character %zu of %zu is not a hex digit (0x%02X)", k + 1, length,
                                  static_cast<unsigned>(c));
      return check;
    }
  }

  RadioImage image;
  hex_decode_image(text, image);
  // Two characters make a byte, so 1024 gives the 512-byte image and 4096 the 2048-byte one. The
  // geometry decides where the stored checksum is read.
  const ImageGeometry geometry = image_geometry_for_image_size(length / 2);
  const std::uint16_t computed = image_checksum(image, geometry);
  const std::uint16_t stored = stored_image_checksum(image, geometry);
  if (computed != stored) {
    check.fault = DownloadFault::bad_checksum;
    check.computed_sum = computed;
    check.stored_sum = stored;
    check.message = format_text("image checksum is 0x%04X, the radio's image says 0x%04X",
                                static_cast<unsigned>(computed), static_cast<unsigned>(stored));
    return check;
  }

  const ConstRadioWide wide = std::as_const(image).radio_wide();
  if (wide.marker() != image_marker) {
    check.fault = DownloadFault::bad_marker;
    check.byte = wide.marker();
    check.message =
        format_text("image byte 0 is 0x%02X, where a radio's image starts with 0x%02X",
                    static_cast<unsigned>(check.byte), static_cast<unsigned>(image_marker));
    return check;
  }
  const auto model = model_with_channel_count(wide.channel_count());
  // A known count is not enough: 128 channels belongs to a model, but not to one with a 512-byte
  // image. The null test must come first, as the second reads through model.
  if (!model || model->geometry.size != geometry.size) {
    check.fault = DownloadFault::bad_channel_count;
    check.byte = wide.channel_count();
    check.message = format_text(
        "image byte 4 says %u channels, which no radio with a %zu-byte "
        "image has",
        static_cast<unsigned>(check.byte), geometry.size);
  }
  // Reached both by a bad channel count and by a good image, whose fault is still none and whose
  // message is empty.
  return check;
}

}  // namespace radioprog
