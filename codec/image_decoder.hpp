// Reading a Radio image back into a personality record: the radio-wide settings, the tone
// tables of the 2- and 16-channel radios, the channels, and the mode table.
#pragma once

#include <cstdint>

#include "format/personality.hpp"
#include "format/radio_id.hpp"
#include "format/radio_image.hpp"

namespace radioprog {

// The personality that the image describes. Starts from an all-zero record: every field the
// image does not supply (dates, text, options bits 6-15, the tone tables of the 4- and
// 128-channel radios, channel records above the model's count) comes out zero. Bytes 2 and 3
// of `radio_id` become the software identification. Never fails: every image decodes.
Personality personality_from_image(const RadioImage& image, const RadioId& radio_id);

// The tone in hertz of a tone entry with period count word `period_word` (the ones' complement
// of the count) and fine adjustment `fine` (0-15): 1 / (1.0852 us x (6 (count + 1) - fine)),
// computed in the radio's order. A word of 0 is no tone (0.0), and so is a period of zero.
double tone_from_entry(std::uint16_t period_word, unsigned fine);

}  // namespace radioprog
