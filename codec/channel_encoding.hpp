// Channels: one 22-byte channel record becomes the radio's 10-byte channel block.
//
// Each frequency becomes a synthesizer divisor on a 5 kHz or 6.25 kHz raster. The radio counts
// the receive frequency 45 MHz away from the one it listens on (above on VHF, below on UHF and
// band 5), and UHF divisors are counted on twice the step. The arithmetic is double-extended
// (ExtendedReal) with the moved receive frequency rounded to double, as the radio's counts were
// first worked out.
#pragma once

#include <cstdint>
#include <optional>

#include "format/personality.hpp"
#include "format/radio_image.hpp"

namespace radioprog {

// The divisor field has 17 bits.
inline constexpr std::int64_t max_synthesizer_divisor = 131071;

// Frequencies below this many MHz (after the receive offset) have no divisor.
inline constexpr double lowest_frequency_mhz = 47.0;

// The receive frequency as the radio counts it: rx + 45 MHz for band indexes 0 and 1,
// rx - 45 MHz for every other band, rounded to double.
double moved_receive_frequency(double rx_freq, std::uint8_t band_index);

// 2 for the UHF band indexes 2 to 4, 1 for the others (encoding_band_multiplier; the reader
// takes 2 for band 5, see radio_image_layout.hpp).
double band_multiplier(std::uint8_t band_index);

// One half of a channel block as the synthesizer sees it.
struct SynthesizerSetting {
  std::uint8_t step_code = 0;  // 0 no frequency, 5 the 5 kHz raster, 6 the 6.25 kHz raster
  // trunc(f / (step * multiplier) + 5e-07) for f above 47 MHz, else 0; absent when the real is
  // no integer that 64 bits hold (infinite or huge f).
  std::optional<std::int64_t> divisor;
};

// The step and divisor of frequency f (already moved, for the receive half).
SynthesizerSetting synthesizer_setting(double f, bool step_6k25, std::uint8_t band_index);

// Writes the channel block of channel record j (1 to 128) into `image`, whose bytes there are
// zero. A divisor beyond 17 bits (refused by check_loadable) keeps its low 17 bits; an absent
// one is written as 0. A channel number outside 1 to 128 writes nothing.
void encode_channel(const Personality& personality, int j, std::uint8_t band_index,
                    RadioImage& image);

}  // namespace radioprog
