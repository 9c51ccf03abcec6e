// The bands by their band code (`band_index`): name, VHF or UHF, the range the name gives, and
// the synthesizer's band multiplier each way, in one table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace radioprog {

struct BandFacts {
  std::uint8_t band_index;
  const char* name;   // as the report prints it; band 5 has no printed name (nullptr)
  bool vhf;           // VHF bands add the receive offset on the way into the radio
  double lowest_mhz;  // the range the name gives; 0 for band 5
  double highest_mhz;
  // The band multiplier of the synthesizer divisors: UHF divisors count twice the step. Band 5
  // is the one the two directions disagree on, as the radio's loader and reader always have:
  // the loader counts it on the step itself (1), the reader reads it back on twice the step
  // (2). Kept so, side by side, since radios in the field hold images written this way.
  double encoding_multiplier;
  double decoding_multiplier;
};

inline constexpr BandFacts band_table[] = {
    {0, "VHF 136 - 153", true, 136.0, 153.0, 1.0, 1.0},
    {1, "VHF 150 - 174", true, 150.0, 174.0, 1.0, 1.0},
    {2, "UHF 403 - 440", false, 403.0, 440.0, 2.0, 2.0},
    {3, "UHF 440 - 470", false, 440.0, 470.0, 2.0, 2.0},
    {4, "UHF 470 - 512", false, 470.0, 512.0, 2.0, 2.0},
    {5, nullptr, false, 0.0, 0.0, 1.0, 2.0},
};

// The highest band code a radio has (the image's band nibble carries 0 to 5).
inline constexpr std::uint8_t highest_band_index = 5;
// The highest band code with a printed name.
inline constexpr std::uint8_t highest_named_band_index = 4;

// The facts of a band code; nothing for codes that are no band.
constexpr std::optional<BandFacts> band_facts(std::uint8_t band_index) {
  for (const auto& b : band_table) {
    if (b.band_index == band_index) return b;
  }
  return std::nullopt;
}

// Codes that are no band are handled as band 5 is: not VHF, 1 into the radio, 2 back.
constexpr bool is_vhf_band(std::uint8_t band_index) {
  const auto b = band_facts(band_index);
  return b && b->vhf;
}
constexpr double encoding_band_multiplier(std::uint8_t band_index) {
  const auto b = band_facts(band_index);
  return b ? b->encoding_multiplier : 1.0;
}
constexpr double decoding_band_multiplier(std::uint8_t band_index) {
  const auto b = band_facts(band_index);
  return b ? b->decoding_multiplier : 2.0;
}

// "VHF 136 - 153" ... "UHF 470 - 512" for codes 0 to 4, "Band code N" for any other.
inline std::string band_name(std::uint8_t band_index) {
  const auto b = band_facts(band_index);
  if (b && b->name != nullptr) return b->name;
  return "Band code " + std::to_string(band_index);
}

}  // namespace radioprog
