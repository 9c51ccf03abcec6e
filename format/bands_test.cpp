// The band table as the radio and the report read it: a wrong row moves every frequency of a
// band or prints the wrong band in the report's header.
#include "format/bands.hpp"

#include <gtest/gtest.h>

namespace radioprog {
namespace {

TEST(Bands, TableOfEveryCode) {
  struct Case {
    std::uint8_t band;
    const char* name;
    bool vhf;
    double out;  // multiplier into the radio
    double in;   // multiplier back from it
  };
  // Band 5 is counted on the step going out and on twice the step coming back; a code that is
  // no band is handled as band 5 is.
  const Case cases[] = {
      {0, "VHF 136 - 153", true, 1, 1},  {1, "VHF 150 - 174", true, 1, 1},
      {2, "UHF 403 - 440", false, 2, 2}, {3, "UHF 440 - 470", false, 2, 2},
      {4, "UHF 470 - 512", false, 2, 2}, {5, "Band code 5", false, 1, 2},
      {6, "Band code 6", false, 1, 2},   {255, "Band code 255", false, 1, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(band_name(c.band), c.name) << int{c.band};
    EXPECT_EQ(is_vhf_band(c.band), c.vhf) << int{c.band};
    EXPECT_EQ(encoding_band_multiplier(c.band), c.out) << int{c.band};
    EXPECT_EQ(decoding_band_multiplier(c.band), c.in) << int{c.band};
  }
  EXPECT_EQ(std::size(band_table), highest_band_index + 1u);
}

TEST(Bands, RangesAreTheNamesNumbers) {
  for (const auto& b : band_table) {
    if (b.name == nullptr) continue;
    const std::string expected = std::string(b.vhf ? "VHF " : "UHF ") +
                                 std::to_string(static_cast<int>(b.lowest_mhz)) + " - " +
                                 std::to_string(static_cast<int>(b.highest_mhz));
    EXPECT_EQ(b.name, expected);
  }
}

}  // namespace
}  // namespace radioprog
