// The image builder: a personality becomes the complete Radio image, all but its checksum.
#pragma once

#include "format/personality.hpp"
#include "format/radio_image.hpp"

namespace radioprog {

// Builds the image from a zeroed buffer: radio-wide bytes, mode table, channel decode flags of
// channels 1 to 16, the tone tables (2- and 16-channel radios only; a table not in JX format
// sends tone B in the place of tone D, in the builder's own copy of the personality) and the
// channel blocks of the radio's channels. The caller stores the checksum afterwards
// (store_image_checksum). Values that check_loadable refuses still give a well-defined image
// that never reaches outside its buffer: a model code above 3 gets no channels and no tones.
RadioImage build_radio_image(const Personality& personality);

}  // namespace radioprog
