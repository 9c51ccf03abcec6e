/*
 * Pins the personality record to fixed byte positions. Setters run on a fresh record and the raw
 * bytes are compared, or raw bytes are planted and read back through the getters, so an error in
 * one direction cannot hide behind the same error in the other. The packed squelch and flag words
 * are tested apart from the record, as values. Each test builds its own record, so no order of
 * tests matters.
 */
#include "format/personality.hpp"
#include "format/models.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace radioprog {
namespace {

TEST(Personality, DoubleIsLittleEndianIeee) {
  Personality p;
  p.channel(1).set_tx_freq(151.625);
  // 151.625 is 0x4062F40000000000 as a double; low byte first, that puts 0xF4, 0x62, 0x40 at the
  // end.
  const std::vector<std::uint8_t> expected{0x00, 0x00, 0x00, 0x00, 0x00, 0xF4, 0x62, 0x40};
  EXPECT_EQ(std::vector<std::uint8_t>(p.bytes().begin() + 402, p.bytes().begin() + 410), expected);
  // Exact comparison is sound here, as 151.625 is a finite binary fraction.
  EXPECT_EQ(p.channel(1).tx_freq(), 151.625);
}

// The bits accessors give back the record's bytes as they stand: here a negative signaling NaN
// (0xFFF1010101010101), which a double that passes through an x87 register would quiet.
TEST(Personality, FrequencyAndToneBitsAreTheStoredBytes) {
  Personality p;
  const std::uint8_t nan_bytes[] = {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xF1, 0xFF};
  // The three starts are channel 1's transmit frequency, channel 128's receive frequency and tone
  // D of table 3. Writing through bytes() bypasses the setters, so only the getters are under
  // test.
  for (const std::size_t at : {std::size_t{402}, std::size_t{3204}, std::size_t{128}})
    std::copy(std::begin(nan_bytes), std::end(nan_bytes), p.bytes().begin() + at);
  const std::uint64_t stored = 0xFFF1'0101'0101'0101;
  EXPECT_EQ(p.channel(1).tx_freq_bits(), stored);
  EXPECT_EQ(p.channel(128).rx_freq_bits(), stored);
  EXPECT_EQ(p.tone_bits(3, 3), stored);
}

// Each accessor writes its own bytes and no other: a wrong offset shows as a stray byte.
struct FieldCase {
  // Also becomes the suffix of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  // A plain function pointer: the lambdas that fill it must capture nothing.
  void (*set)(Personality&);
  // Offset and value of the bytes that end up nonzero; the rest are expected to be 0. A case
  // should therefore set values that leave a nonzero byte to find.
  std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
};

// GoogleTest finds this by argument lookup and prints the name for a failing case, not a dump of
// the struct's bytes.
void PrintTo(const FieldCase& c, std::ostream* os) {
  *os << c.name;
}

class PersonalityFieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(PersonalityFieldTest, WritesExactlyItsBytes) {
  Personality p;
  GetParam().set(p);
  // The braces zero the array, so the comparison also requires a new record to start as all zeros.
  Personality::Bytes expected{};
  for (auto [offset, value] : GetParam().bytes)
    expected[offset] = value;
  EXPECT_EQ(p.bytes(), expected);
}

// Items with high numbers test base and stride together. Channel records are 22 bytes apart, so
// channel 128 starts at 402 + 127 * 22 = 3196 and its receive frequency, 8 bytes in, at 3204. Tone
// C of table 2 starts at 40 + 32 + 2 * 8 = 88. For 2.0, whose top byte alone is nonzero, one entry
// stands for eight written bytes.
INSTANTIATE_TEST_SUITE_P(
    Fields, PersonalityFieldTest,
    testing::Values(
        FieldCase{"options", [](Personality& p) { p.set_options(0x1234); }, {{0, 0x34}, {1, 0x12}}},
        FieldCase{"jx3", [](Personality& p) { p.set_jx_format(3, true); }, {{0, 0x20}}},
        FieldCase{"timer", [](Personality& p) { p.set_carrier_control_timer(15); }, {{2, 15}}},
        FieldCase{"band", [](Personality& p) { p.set_band_index(4); }, {{3, 4}}},
        FieldCase{"model", [](Personality& p) { p.set_model_index(2); }, {{4, 2}}},
        FieldCase{"select", [](Personality& p) { p.set_option_select(3); }, {{5, 3}}},
        FieldCase{"mode_channel8", [](Personality& p) { p.set_mode_channel(8, 9); }, {{13, 9}}},
        FieldCase{"mode_a1", [](Personality& p) { p.set_mode_byte_a(1, 1); }, {{14, 1}}},
        FieldCase{"mode_b2", [](Personality& p) { p.set_mode_byte_b(2, 2); }, {{23, 2}}},
        FieldCase{"mode_c8", [](Personality& p) { p.set_mode_byte_c(8, 3); }, {{37, 3}}},
        FieldCase{"scan_hang",
                  [](Personality& p) { p.set_scan_hang_ms(2000); },
                  {{38, 0xD0}, {39, 0x07}}},
        FieldCase{"tone_3D", [](Personality& p) { p.set_tone(3, 3, 2.0); }, {{135, 0x40}}},
        FieldCase{"tone_1A", [](Personality& p) { p.set_tone(1, 0, 2.0); }, {{47, 0x40}}},
        // By their bits: a signaling NaN stays as it is (no double value carries it).
        FieldCase{"tone_2C_bits",
                  [](Personality& p) { p.set_tone_bits(2, 2, 0x7FF0'0000'0000'0001); },
                  {{88, 0x01}, {94, 0xF0}, {95, 0x7F}}},
        FieldCase{"ch1_tx_bits",
                  [](Personality& p) { p.channel(1).set_tx_freq_bits(0x7FF0'0000'0000'0001); },
                  {{402, 0x01}, {408, 0xF0}, {409, 0x7F}}},
        FieldCase{"ch128_rx_bits",
                  [](Personality& p) { p.channel(128).set_rx_freq_bits(0xFFF4'0000'0000'0000); },
                  {{3210, 0xF4}, {3211, 0xFF}}},
        FieldCase{"last_used",
                  [](Personality& p) { p.set_last_used("3:5:87"); },
                  {{136, '3'}, {137, ':'}, {138, '5'}, {139, ':'}, {140, '8'}, {141, '7'}}},
        FieldCase{"software_id",
                  [](Personality& p) { p.set_software_id('A', 'B'); },
                  {{147, 'A'}, {148, 'B'}}},
        FieldCase{"text7", [](Personality& p) { p.set_radio_text(7, "Z"); }, {{366, 'Z'}}},
        FieldCase{"ch128_flags",
                  [](Personality& p) { p.channel(128).set_channel_flags(ChannelFlags(0xABCD)); },
                  {{3216, 0xCD}, {3217, 0xAB}}},
        FieldCase{"ch2_rx_squelch",
                  [](Personality& p) { p.channel(2).set_rx_squelch(SquelchWord(0x83E8)); },
                  {{442, 0xE8}, {443, 0x83}}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The kind sits in bits 15-14 (2 tone, 1 digital, 3 inverted), the step flag in bit 13, STE in bit
// 12 and the value below. 0x70A5 is 0111 0000 1010 0101: digital, both flags set, value 0xA5.
TEST(Personality, SquelchWordFields) {
  struct Case {
    std::uint16_t word;
    SquelchKind kind;
    bool step, ste;
    std::uint16_t value;
  };
  for (const Case& c : {Case{0x83E8, SquelchKind::tone, false, false, 1000},
                        Case{0x5013, SquelchKind::digital, false, true, 19},
                        Case{0xC013, SquelchKind::inverted, false, false, 19},
                        Case{0xA3E8, SquelchKind::tone, true, false, 1000},
                        Case{0x70A5, SquelchKind::digital, true, true, 0xA5}}) {
    const SquelchWord w(c.word);
    EXPECT_EQ(w.kind(), c.kind) << c.word;
    EXPECT_EQ(w.step_6k25(), c.step) << c.word;
    EXPECT_EQ(w.ste(), c.ste) << c.word;
    EXPECT_EQ(w.value(), c.value) << c.word;
    // Rebuilding from an empty word proves that the setters chain without disturbing each other's
    // bits.
    EXPECT_EQ(
        SquelchWord().with_kind(c.kind).with_step_6k25(c.step).with_ste(c.ste).with_value(c.value),
        w);
  }
}

TEST(Personality, ChannelFlagsFields) {
  // 0xFE is 1111 1110: bits 1-0 give table 2, and the six bits above are the six flags.
  const ChannelFlags f(0x00FE);
  EXPECT_EQ(f.tone_table_number(), 2);
  EXPECT_TRUE(f.seqcall_decode() && f.channel_cct() && f.decode_s() && f.decode_q() &&
              f.decode_i() && f.decode_g());
  // The upper byte must survive a change of the table number.
  EXPECT_EQ(ChannelFlags(0xFF00).with_tone_table_number(3).word(), 0xFF03);
}

TEST(Personality, TextFieldsStopAtNulOrFieldEnd) {
  Personality p;
  // Covers the last-used text, the software id and the seven text lines, which run on from 136 to
  // 401. With no NUL to stop at, a getter must stop at its own field's size.
  for (std::size_t i = 136; i < 402; ++i)
    p.bytes()[i] = 'x';  // no NUL anywhere
  EXPECT_EQ(p.last_used().size(), last_used_size);
  EXPECT_EQ(p.software_id().size(), software_id_size);
  EXPECT_EQ(p.radio_text(1).size(), radio_text_line_size);
  p.bytes()[150] = 0;  // a line whose first byte is 0 is empty
  EXPECT_TRUE(p.radio_text(1).empty());
}

TEST(Personality, LastUsedKeepsTailOfLongerText) {
  Personality p;
  // Fills bytes 136 to 144. The shorter text then takes 136 to 141 and a NUL at 142, which leaves
  // the old "00" at 143 and 144, unseen by the getter.
  p.set_last_used("12:12:100");
  p.set_last_used("3:5:87");
  EXPECT_EQ(p.last_used(), "3:5:87");
  EXPECT_EQ(p.bytes()[142], 0);
  EXPECT_EQ(p.bytes()[143], '0');
  EXPECT_EQ(p.bytes()[144], '0');
}

TEST(Personality, ChannelRecordNumbers) {
  // The second argument counts groups of 16 from 1: 16 * (2 - 1) + 1 = 17.
  EXPECT_EQ(channel_record_number(2, 2, 1), 17);
  EXPECT_EQ(channel_record_number(2, 8, 16), 128);
  EXPECT_EQ(channel_record_number(1, 1, 16), 16);
  EXPECT_EQ(model_channel_count(0), 2);
  EXPECT_EQ(model_channel_count(3), 4);
  // An index past the known models gives an empty optional, not a count of 0.
  EXPECT_FALSE(model_channel_count(4).has_value());
}

}  // namespace
}  // namespace radioprog
