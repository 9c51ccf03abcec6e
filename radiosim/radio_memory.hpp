// The simulated radio's memory: the models it can be, what a fresh radio holds, and the image
// file in which the memory lives between runs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "format/radio_image.hpp"

namespace radioprog {

// 2, 4, 16 or 128 channels.
bool is_radio_model(int channels);
// 512 bytes for the 2-, 4- and 16-channel radios, 2048 for the 128-channel radio.
std::size_t memory_size_for_channels(int channels);
// The model code a personality has for the radio (0, 3, 1 or 2).
std::uint8_t model_index_for_channels(int channels);
// Band indexes 0 to 5.
inline constexpr int fresh_radio_band = 1;

// What a fresh radio holds: the image of a blank personality for the model and band (no tones,
// no channels, no options, no carrier control timer), with a valid checksum:
//   bytes 0-15  2A (band+2)F 00 00 <channel count> 18 07 01 01 00 00 00 00 07 D0 00
//   (a scan hang time of 2000 ms), for the 2- and 16-channel radios three tone tables of four
//   unset tones (format byte 0x80 and the constant bytes of each tone entry), every channel
//   block zero, and the checksum after the last channel block.
// Built by build_radio_image from a blank personality of that model and band; `channels` is
// one of 2, 4, 16 and 128 (any other count is taken for 16).
RadioImage fresh_radio_image(int channels, int band_index = fresh_radio_band);

struct LoadedMemory {
  std::optional<RadioImage> image;  // nothing when the file does not exist or is not an image
  std::size_t size = 0;             // 512 or 2048
  bool missing = false;             // the file does not exist
  std::string error;                // why it cannot be used (when not missing)
};

// Reads an image file: exactly 512 or 2048 bytes.
LoadedMemory load_image_file(const std::string& path);

// Writes the first `size` bytes of the image, replacing the file as a whole (save_file_atomically:
// a new file, synced, then renamed over the old), so that an interrupted write leaves the old
// memory. Returns an empty
// text on success, otherwise the reason.
std::string save_image_file(const std::string& path, const RadioImage& image, std::size_t size);

}  // namespace radioprog
