/*
 * Checks the two identification conversions against tables of inputs and expected results, with
 * refused inputs expected as nullopt.
 */
#include "shoplog/fleet.hpp"

#include <gtest/gtest.h>

namespace radioprog {
namespace {

TEST(RadioLabel, PrintableCharactersThenTheBytesElseTheBytesAlone) {
  const struct {
    const char* hex;
    const char* label;
  } cases[] = {
      {"53523031", "SR01 (53 52 30 31)"},
      {"535230ff", "53 52 30 FF"},  // a byte that is no character
      {"53522031", "53 52 20 31"},  // a space would make the label ambiguous
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(radio_label(c.hex), c.label) << c.hex;
}

// The lower-case "sr01" row shows that the bytes in the brackets win: its letters alone would give
// 73723031. The tab row has four characters and is refused for the unprintable one.
TEST(RadioIdFromText, EveryFormATechnicianWrites) {
  const struct {
    const char* text;
    std::optional<std::string> id;
  } cases[] = {
      {"SR01", "53523031"},        {"53523031", "53523031"},
      {"53 52 30 31", "53523031"}, {"sr01 (53 52 30 31)", "53523031"},
      {"535230ff", "535230FF"},    {"5352303", std::nullopt},
      {"SR0", std::nullopt},       {"SR012", std::nullopt},
      {"S\tR0", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(radio_id_from_text(c.text), c.id) << c.text;
}

}  // namespace
}  // namespace radioprog
