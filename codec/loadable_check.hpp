// What the radio cannot represent: the list writeradio shows before it contacts the radio.
//
// Only values that reach the image count: the channels of the model (1 to its channel count)
// and, for 2- and 16-channel radios, the tones as the tone encoder uses them (tone D of a table
// not in JX format is replaced by tone B and is not looked at). Everything this check lets
// through encodes without any real-to-integer conversion out of range.
#pragma once

#include <string>
#include <vector>

#include "format/personality.hpp"

namespace radioprog {

// One line per problem, naming the field and the channel or tone table, for example
// "channel 3: transmit frequency 1400.00000 MHz needs a synthesizer divisor of 140000, the
// radio holds at most 131071". Empty when the personality can be loaded.
std::vector<std::string> check_loadable(const Personality& personality);

}  // namespace radioprog
