// The channel half of reading a Radio image back into a personality: synthesizer divisors to
// frequencies, the two squelch words, and the channel flags with the decode letters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/models.hpp"
#include "format/personality.hpp"
#include "format/radio_image.hpp"

namespace radioprog {

// The step size and step flag that pass from one present frequency word to the next, receive
// word then transmit word, channel after channel. A word with step code 5 or 6 sets them; a
// word with any other code takes them as they are. Before the first such word the radio's
// default raster of 5 kHz is assumed.
struct CarriedStep {
  double step_mhz = 0.005;
  bool step_6k25 = false;
};

// Frequency in MHz of the frequency word in the first three bytes of a channel block half,
// before any receive offset: (N x step) x multiplier. A word whose
// divisor has no bits above bit 6 (N div 128 = 0) is absent: 0.0, and `carried` is unchanged.
double decode_frequency_word(const ConstChannelBlockHalf& half, double multiplier,
                             CarriedStep& carried);

// The receive frequency in MHz that a receive half's frequency word of `word_mhz` stands for in
// band `band_index`: 45 MHz below it in the VHF bands, above it otherwise; 0.0 (none) when that
// comes out at 45 MHz or less.
double receive_frequency_of_word(double word_mhz, std::uint8_t band_index);

// The squelch word of one half from its value byte `lo` and its squelch byte `hi`: the 12-bit
// value and its kind (digital, inverted, else tone; none when the value is 0). The step and STE
// bits of `word` are kept.
SquelchWord decode_squelch_word(std::uint8_t lo, std::uint8_t hi, SquelchWord word);

// Decodes channels 1 to the channel count of `record.model_index()` from the image into the
// channel records, reading the band index and the tone table format flags already in `record`.
// Records above the count are not touched.
void decode_channels(const RadioImage& image, Personality& record);

}  // namespace radioprog
