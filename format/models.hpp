// The radio models by their model code (`model_index`): what each one has, in one table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "format/radio_image_layout.hpp"

namespace radioprog {

// How the report lists a model's channels and what it shows of its options.
struct ListingShape {
  bool radio_options;     // the options beyond the carrier control timer
  bool tone_tables;       // the tone table section
  int modes;              // listed modes, each headed "Mode m" when there are several
  int channels_per_mode;  // lines per mode
  bool short_listing;     // no tone table, decode or Seqcall columns
};

struct ModelFacts {
  std::uint8_t model_index;
  int channel_count;      // also the count stored in image byte 4
  int modes;              // 8 for the 128-channel radio, else 1
  int channels_per_mode;  // 16 for the 128-channel radio, else the channel count
  bool tone_tables;       // the image carries the three tone tables
  ListingShape listing;
  ImageGeometry geometry;
};

inline constexpr ModelFacts model_table[] = {
    {0, 2, 1, 2, true, {false, true, 1, 2, false}, small_image_geometry},
    {1, 16, 1, 16, true, {true, true, 1, 16, false}, small_image_geometry},
    {2, 128, 8, 16, false, {true, false, 8, 16, true}, large_image_geometry},
    {3, 4, 1, 4, false, {false, false, 1, 4, true}, small_image_geometry},
};

// The facts of a model code; nothing for codes that are no model.
constexpr std::optional<ModelFacts> model_facts(std::uint8_t model_index) {
  for (const auto& m : model_table) {
    if (m.model_index == model_index) return m;
  }
  return std::nullopt;
}

// The model whose radio has `channels` channels (2, 4, 16 or 128); nothing for other counts.
constexpr std::optional<ModelFacts> model_with_channel_count(int channels) {
  for (const auto& m : model_table) {
    if (m.channel_count == channels) return m;
  }
  return std::nullopt;
}

// The first model whose image has `size` bytes (the 2-channel radio for 512, the 128-channel
// radio for 2048); the 16-channel radio for any other size.
constexpr std::uint8_t model_index_with_image_size(std::size_t size) {
  for (const auto& m : model_table) {
    if (m.geometry.size == size) return m.model_index;
  }
  return 1;
}

// Channel count of a model code: 0 -> 2, 1 -> 16, 2 -> 128, 3 -> 4; nothing for other codes.
constexpr std::optional<int> model_channel_count(std::uint8_t model_index) {
  if (const auto m = model_facts(model_index)) return m->channel_count;
  return std::nullopt;
}

// True for the models whose image carries tone tables (2 and 16 channels).
constexpr bool model_has_tone_tables(std::uint8_t model_index) {
  const auto m = model_facts(model_index);
  return m && m->tone_tables;
}

// The image geometry of a model code: a code that is no model gets the 512-byte image.
constexpr ImageGeometry image_geometry_for_model(std::uint8_t model_index) {
  const auto m = model_facts(model_index);
  return m ? m->geometry : small_image_geometry;
}

// The report's shape for a model code. A code that is no model is listed as the report always
// has: its options and tone tables shown, one mode of 4 channels, the long listing.
constexpr ListingShape listing_shape(std::uint8_t model_index) {
  const auto m = model_facts(model_index);
  return m ? m->listing : ListingShape{true, true, 1, 4, false};
}

// The record number (1 to 128) of channel `channel` of mode `mode`: only the 128-channel model
// has modes (record 16 (mode - 1) + channel); for the others the record is the channel number.
constexpr int channel_record_number(std::uint8_t model_index, int mode, int channel) {
  const auto m = model_facts(model_index);
  if (m && m->modes > 1) return m->channels_per_mode * (mode - 1) + channel;
  return channel;
}

// "  2 Channel Radio" ... "  4 Channel Radio" for codes 0 to 3, "Model code N" for any other.
inline std::string model_name(std::uint8_t model_index) {
  if (const auto m = model_facts(model_index)) {
    std::string count = std::to_string(m->channel_count);
    if (count.size() < 3) count.insert(0, 3 - count.size(), ' ');
    return count + " Channel Radio";
  }
  return "Model code " + std::to_string(model_index);
}

}  // namespace radioprog
