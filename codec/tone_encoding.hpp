// Tone tables: the three tables of four tones (A, B, C, D) become the radio's timer counts.
//
// Every tone entry holds the tone's period as a count of six 1.0852 us timer ticks with a fine
// adjustment, and every table header holds duration and repeat counts worked out from the time
// that 50 cycles of a tone take. The radio was given counts computed in double-extended
// arithmetic with a few named intermediates rounded to double; the counts below follow that
// arithmetic exactly (ExtendedReal), since plain double arithmetic gives other counts for
// everyday tones such as 1000 Hz.
//
// Each count is returned as the truncated real, before it is cut to the width of its byte, so
// that `check_loadable` can refuse what the radio's 16-bit counts cannot hold. A count is
// absent when the real is no integer that 64 bits hold (NaN, infinite or huge).
#pragma once

#include <cstdint>
#include <optional>

#include "format/personality.hpp"
#include "format/radio_image.hpp"

namespace radioprog {

// The encoder kept its counts in 16-bit signed integers: a period count n must leave room for
// n + 1, every other count must not pass 32767.
inline constexpr std::int64_t max_tone_period_count = 32766;
inline constexpr std::int64_t max_tone_count = 32767;

// Duration count of a tone of f > 0 Hz: trunc((0.3 - x) * 2 / x + 1) with x = 50 / f.
std::optional<std::int64_t> tone_duration_count(double f);

// Period count n of a tone of f > 0 Hz: trunc(y), y = 1 / f / 6 / 1.0852e-06 rounded to double.
std::optional<std::int64_t> tone_period_count(double f);

// Fine adjustment of a tone of f > 0 Hz whose period count is n (from tone_period_count):
// trunc(d + 0.5) with d = (n + 1) * 6 - y * 6 rounded to double; 0 to 6 for a true n.
std::optional<std::int64_t> tone_fine_adjustment(double f, std::int64_t n);

// B and D repeat count of tones B and D (both > 0): trunc(0.6 / (50/B + 50/D) + 1) in JX
// format, trunc(0.6 / (50/B) + 1) otherwise.
std::optional<std::int64_t> b_and_d_repeat_count(double b, double d, bool jx_format);

// D repeat count of tone D > 0: trunc(0.6 / (50/D) + 1).
std::optional<std::int64_t> d_repeat_count(double d);

// Long B count of tone B > 0: trunc((4 - w) * 2 / w + 1) with w = 50 / B rounded to double.
std::optional<std::int64_t> long_b_count(double b);

// A table not in JX format sends tone B in the place of tone D. Applied to the builder's own
// copy of the personality, never to the record that goes back to the file.
void apply_tone_d_rule(Personality& personality);

// Fills the three tone table blocks (bytes 112-255) from the tones as they stand: the caller
// has applied the tone D rule. A count that does not fit its byte keeps its low 8 bits; a
// period count beyond 16 bits keeps its low 16 bits; an absent count (refused by
// check_loadable) is written as 0.
void encode_tone_tables(const Personality& personality, RadioImage& image);

}  // namespace radioprog
