// Every record goes through the check of intent without a fault, each finding naming one of the
// model's channels (or none). Every record that check_loadable accepts becomes an image without a
// fault (no real-to-integer conversion out of range), and that image, with its checksum, goes out
// as Hex text that the reader's download check passes and that decodes back to the same bytes.
#include <cstddef>
#include <cstdint>

#include "codec/download_check.hpp"
#include "codec/image_builder.hpp"
#include "codec/image_decoder.hpp"
#include "codec/intent_check.hpp"
#include "codec/loadable_check.hpp"
#include "format/hex_text.hpp"
#include "format/radio_image.hpp"
#include "fuzz/fuzz_input.hpp"
#include "link/radio_link.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace radioprog;
  const Personality p = fuzzing::personality_from_input(data, size);
  const int channels = model_channel_count(p.model_index()).value_or(0);
  for (const IntentFinding& f : check_intent(p)) {
    if (f.record < 0 || f.record > channels || f.message != f.place + " " + f.detail)
      __builtin_trap();
  }
  if (!check_loadable(p).empty()) return -1;  // refused: not worth keeping in the corpus

  RadioImage image = build_radio_image(p);
  const std::uint8_t model = p.model_index();
  store_image_checksum(image, model);
  const ImageGeometry geometry = image_geometry_for_model(model);
  if (!image_checksum_matches(image, geometry)) __builtin_trap();

  HexText text;
  hex_encode_image(image, model, text);
  const DownloadCheck check = check_download(text, 2 * geometry.size);
  if (!check.ok()) __builtin_trap();

  RadioImage back;
  hex_decode_image(text, back);
  for (std::size_t k = 0; k < geometry.size; ++k) {
    if (back.byte(k) != image.byte(k)) __builtin_trap();
  }
  const RadioId id = {0, 0, 0, 0};
  (void)personality_from_image(back, id);
  return 0;
}
