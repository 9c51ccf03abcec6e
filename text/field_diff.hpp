// What differs between two personalities, field by field, named as in the text form.
#pragma once

#include <string>
#include <vector>

#include "format/personality.hpp"

namespace radioprog {

// One line per differing field, in the order of the text form: "channel 5 rx: 451.0125 ->
// 451.025". A field in raw form shows as "raw" and its hex bytes; a field that only one side has
// (a channel of another model, a record above the model) shows as "(absent)" on the other.
std::vector<std::string> field_differences(const Personality& a, const Personality& b);

// What a load puts into the radio and a read brings back: the personality decoded from the
// image that the image builder makes of `p`. Everything the radio does not hold comes out zero
// (dates, text, unused bits, records above the model's count), tones as the radio quantises
// them, a zero scan hang time as the 2000 ms the radio is sent.
Personality as_loaded(const Personality& p);

}  // namespace radioprog
