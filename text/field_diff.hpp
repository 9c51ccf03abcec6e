// What differs between two personalities, field by field, named as in the text form.
#pragma once

#include <string>
#include <vector>

#include "format/personality.hpp"

namespace radioprog {

// One line per differing field, in the order of the text form: "channel 5 rx: 451.0125 ->
// 451.025". A field in raw form shows as "raw" and its hex bytes; a field that only one side has
// (a channel of another model, a record above the model) shows as "(absent)" on the other.
// Halves without a frequency on both sides whose squelch words differ only in the 6.25 kHz step
// bit (which a read back sets on its own, from the channel before) are not listed one by one:
// one line after the others names them all.
std::vector<std::string> field_differences(const Personality& a, const Personality& b);

// Does the radio hold what `a` says? The lines of field_differences between what each side says
// of what a radio holds: both sides as a load sends them and a read brings them back (so the
// dates, the text, unused bits and records above the model's count drop out, a zero scan hang
// time counts as the 2000 ms the radio is sent, and tones count as the radio's tone timer holds
// them), but each frequency as the side says it, equal when within half a hertz, and each code,
// number or flag that the radio would not carry as written (check_intent) as the side says it.
// A line whose difference such a finding explains says why: "channel 1 tx: 465.0125 -> 465.01
// because 465.0125 MHz is not on the 5 kHz raster; ...".
std::vector<std::string> loaded_differences(const Personality& a, const Personality& b);

// What a load puts into the radio and a read brings back: the personality decoded from the
// image that the image builder makes of `p`. Everything the radio does not hold comes out zero
// (dates, text, unused bits, records above the model's count), tones as the radio quantises
// them, a zero scan hang time as the 2000 ms the radio is sent.
Personality as_loaded(const Personality& p);

}  // namespace radioprog
