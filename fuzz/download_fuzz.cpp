// What a radio sends, decoded: the download check, the Hex text decoder and the image decoder
// take any characters without a fault.
//
// The first byte chooses how the rest is read:
// - even: the radio's text itself, as many characters as follow (up to 4096), checked at the
//   length the link would have read (4096 when the ninth character is "8", else 1024);
// - odd: image bytes, which get their checksum and go out as Hex text as a sound radio sends
//   them; that text must then pass the download check and decode back to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codec/download_check.hpp"
#include "codec/image_decoder.hpp"
#include "format/hex_text.hpp"
#include "format/radio_image.hpp"
#include "link/radio_link.hpp"

namespace {

using namespace radioprog;

void decode(const HexText& text) {
  RadioImage image;
  hex_decode_image(text, image);
  const RadioId id = {0, 0, 0, 0};
  const Personality p = personality_from_image(image, id);
  (void)p;
}

void radio_text(const std::uint8_t* data, std::size_t size) {
  HexText text;
  const std::size_t count = std::min(size, large_hex_text_length);
  std::copy_n(data, count, text.chars.begin());
  const std::size_t length =
      count > 8 && text.chars[8] == '8' ? large_hex_text_length : small_hex_text_length;
  const DownloadCheck check = check_download(text, length);
  if (!check.ok() && check.message.empty()) __builtin_trap();
  decode(text);
}

void sound_radio(const std::uint8_t* data, std::size_t size) {
  RadioImage image;
  const std::size_t count = std::min(size, large_image_size);
  for (std::size_t k = 0; k < count; ++k)
    image.set_byte(k, data[k]);
  // The long image when the ninth character will be "8", as the reader learns it.
  const std::uint8_t model = (image.byte(4) >> 4) == 8 ? 2 : 1;
  const ImageGeometry geometry = image_geometry_for_model(model);
  // A radio's image starts with the marker and the channel count of a model of its size.
  static constexpr std::uint8_t short_image_counts[] = {2, 4, 16};
  image.radio_wide().set_marker();
  image.radio_wide().set_channel_count(model == 2 ? 128 : short_image_counts[image.byte(4) % 3]);
  store_image_checksum(image, model);
  HexText text;
  hex_encode_image(image, model, text);
  const std::size_t length = 2 * geometry.size;
  if (!check_download(text, length).ok()) __builtin_trap();
  RadioImage back;
  hex_decode_image(text, back);
  for (std::size_t k = 0; k < geometry.size; ++k) {
    if (back.byte(k) != image.byte(k)) __builtin_trap();
  }
  decode(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    radio_text(data + 1, size - 1);
  } else {
    sound_radio(data + 1, size - 1);
  }
  return 0;
}
