/*
 * Pins down how a four-byte radio identification is written out and read back. Tables of named
 * cases go through the three formatters and the parser, comparing whole strings, so spacing, digit
 * case and zero padding all count. A last loop feeds formatter output back to the parser, tying
 * the two directions together.
 */
#include "format/radio_id.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace radioprog {
namespace {

TEST(RadioIdText, CharactersWhenPrintableThenTheBytes) {
  const struct {
    const char* name;
    RadioId id;
    const char* shown;
    // One byte that is not a letter or digit turns the whole piece into hex: S/.1 gives 532F2E31,
    // not a mix.
    const char* in_file_name;
    const char* in_log;
  } cases[] = {
      {"the simulated radio", {'S', 'R', '0', '1'}, "SR01 (53 52 30 31)", "SR01", "53523031"},
      {"lower case is its own character",
       {'s', 'r', '0', '1'},
       "sr01 (73 72 30 31)",
       "sr01",
       "73723031"},
      {"a NUL byte: the bytes alone", {0, 0, 'A', 'B'}, "00 00 41 42", "00004142", "00004142"},
      {"a space is not shown as a character",
       {'S', ' ', '0', '1'},
       "53 20 30 31",
       "53203031",
       "53203031"},
      {"a byte above 0x7E", {'S', 'R', 0xC7, '1'}, "53 52 C7 31", "5352C731", "5352C731"},
      {"punctuation is printable, but never in a file name",
       {'S', '/', '.', '1'},
       "S/.1 (53 2F 2E 31)",
       "532F2E31",
       "532F2E31"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(radio_id_text(c.id), c.shown) << c.name;
    EXPECT_EQ(radio_id_file_text(c.id), c.in_file_name) << c.name;
    EXPECT_EQ(radio_id_hex(c.id), c.in_log) << c.name;
  }
}

TEST(RadioIdText, AFileNameOfTheTwoSoftwareIdBytes) {
  // Listed byte by byte because a string literal would add its NUL as a third byte, giving 303100.
  const std::uint8_t printable[] = {'0', '1'};
  const std::uint8_t control[] = {0x0D, 0xC7};
  EXPECT_EQ(radio_id_file_text(printable), "01");
  EXPECT_EQ(radio_id_file_text(control), "0DC7");
}

TEST(ParseRadioId, EitherFormAndNothingElse) {
  const RadioId sr01{'S', 'R', '0', '1'};
  const struct {
    const char* text;
    // Empty when the text must be refused.
    std::optional<RadioId> id;
  } cases[] = {
      {"SR01", sr01},
      {"53523031", sr01},
      {"53 52 30 31", sr01},
      {"53 52 30 3f", RadioId{'S', 'R', '0', '?'}},
      {"SR01 (53 52 30 31)", sr01},
      {"00004142", RadioId{0, 0, 'A', 'B'}},
      {"4142", RadioId{'4', '1', '4', '2'}},  // four characters, never two bytes
      {"sr01", RadioId{'s', 'r', '0', '1'}},
      {"SR01 (53 52 30 32)", std::nullopt},  // the characters and the bytes disagree
      {"SR0", std::nullopt},
      {"SR011", std::nullopt},
      {"S R1", std::nullopt},
      {"5352303", std::nullopt},
      {"5352303G", std::nullopt},
      {"53-52-30-31", std::nullopt},
      {"53  52 30 31", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_radio_id(c.text), c.id) << '"' << c.text << '"';
  }
  // The first id takes the form with characters, the second the bytes alone (00 FF 20 7F), so both
  // shapes of the shown text must parse back.
  for (const RadioId& id : {sr01, RadioId{0, 0xFF, 0x20, 0x7F}}) {
    EXPECT_EQ(parse_radio_id(radio_id_text(id)), id) << radio_id_text(id);
    EXPECT_EQ(parse_radio_id(radio_id_hex(id)), id) << radio_id_hex(id);
  }
}

}  // namespace
}  // namespace radioprog
