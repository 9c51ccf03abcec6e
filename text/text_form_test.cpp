/*
 * Checks export_text and import_text against each other and against texts written by hand. The
 * export tests build a Personality, look for expected pieces of its text and pass it to
 * expect_round_trip, which imports the text and compares bytes and a second export. ordinary()
 * supplies a personality whose fields are all readable, and other tests alter it to see where the
 * raw form appears. The import tests feed faulty texts and compare the line that problem_line
 * makes, so that place and message are checked together. The last test checks the places that
 * value_place finds. Each test builds its own data, so their order does not matter.
 */
#include "text/text_form.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "format/digital_codes.hpp"
#include "format/personality.hpp"

namespace radioprog {
namespace {

Personality random_bytes(std::mt19937_64& engine) {
  Personality p;
  // Each byte takes the low 8 bits of one 64-bit draw. The engine comes in by reference, so
  // successive files differ while a fixed seed repeats the whole series.
  for (auto& b : p.bytes())
    b = static_cast<std::uint8_t>(engine());
  return p;
}

// Export, import: the same bytes; and the text of the imported file is the same text.
void expect_round_trip(const Personality& p, const std::string& what) {
  const std::string text = export_text(p);
  const TextImport back = import_text(text);
  // An ASSERT leaves only this helper, and the caller's loop goes on. The streamed message is
  // evaluated only on failure, so front() is not called on an empty list.
  ASSERT_TRUE(back.ok()) << what << ": " << problem_line("text", back.problems.front()) << "\n"
                         << text;
  ASSERT_EQ(back.personality.bytes(), p.bytes()) << what << "\n" << text;
  // Equal bytes alone would not show that the exporter is repeatable; this also requires the same
  // text from the imported copy.
  EXPECT_EQ(export_text(back.personality), text) << what;
}

TEST(TextFormRoundTrip, RandomFilesComeBackByteForByte) {
  // The seed is fixed, so a failing n from the trace can be reproduced by running the loop up to
  // it again.
  std::mt19937_64 engine(11);
  for (int n = 0; n < 2000; ++n) {
    SCOPED_TRACE(n);
    expect_round_trip(random_bytes(engine), "random file " + std::to_string(n));
  }
}

// Random bytes with a known model and band, so that the channels take their readable keys,
// with plausible values mixed in: texts, frequencies, and squelch words of each kind.
TEST(TextFormRoundTrip, RandomFilesOfEveryModelComeBackByteForByte) {
  std::mt19937_64 engine(12);
  for (int n = 0; n < 2000; ++n) {
    SCOPED_TRACE(n);
    Personality p = random_bytes(engine);
    // 4 and 7 share no factor, so any 28 files in a row pair each of the four models with each of
    // the seven bands.
    p.set_model_index(static_cast<std::uint8_t>(n % 4));
    p.set_band_index(static_cast<std::uint8_t>(n % 7));
    // Odd files get values a radio might hold; even ones keep their random bytes apart from model
    // and band, so both the readable and the raw forms are exercised.
    if (n % 2) {
      p.set_last_used("12:1:103");
      // The line number runs from 1 to 7. The text holds double quotes, a backslash and single
      // quotes, which the exporter must write so that TOML reads the same characters back.
      p.set_radio_text(1 + n % 7, "Fleet \"7\" \\ 'north'");
      for (int j = 1; j <= 128; ++j) {
        // The record refers into p, so setting values through this const object changes p's own
        // bytes.
        const ChannelRecord c = p.channel(j);
        // Gives 0.0000 to 499.9999 in steps of 0.0001, so both usable and unusable frequencies
        // occur.
        c.set_tx_freq(static_cast<double>(engine() % 5000000) / 10000.0);
        // The mask clears bits 8 to 11 and leaves the four top bits random. The value stays at 255
        // or less, so a tone word gives at most 25.5 Hz.
        c.set_rx_squelch(SquelchWord(static_cast<std::uint16_t>(engine() & 0xF0FF)));
      }
    }
    expect_round_trip(p, "file " + std::to_string(n));
  }
}

// A personality in which each value set has a readable form. Tests that look for a raw form start
// from it, so a new value here must stay readable, and the exact strings expected in
// AnOrdinaryFileHasNoRawForm must follow any change.
Personality ordinary() {
  Personality p;
  p.set_band_index(3);
  p.set_model_index(1);
  p.set_last_used("3:15:87");
  p.set_software_id('K', '7');
  p.set_radio_text(1, "Road crew");
  // Table 1, position 0, which the text form writes as key a; positions 2 and 3 are c and d in the
  // tests below.
  p.set_tone(1, 0, 1060.0);
  p.channel(1).set_tx_freq(465.0125);
  p.channel(1).set_rx_freq(460.0125);
  // 0xA3E8 is 0x8000 for a tone, 0x2000 for 6.25 kHz and 0x3E8, which is 1000 tenths of a hertz:
  // 100.0 Hz.
  p.channel(1).set_rx_squelch(SquelchWord(0xA3E8));
  // 0x5013 and the 0xC013 below hold the same stored value 0x013. The top bits make the first
  // digital 023 with STE (0x4000 and 0x1000) and the second inverted, where the same value is
  // named 047.
  p.channel(2).set_tx_squelch(SquelchWord(0x5013));
  p.channel(3).set_rx_squelch(SquelchWord(0xC013));
  // The export test expects this word as tone table 1, seqcall on, the decode letters QSIG and cct
  // off. Bits 8 to 15 stay zero, or flag_bits_8_15 would appear.
  p.channel(1).set_channel_flags(ChannelFlags(0x00F5));
  return p;
}

TEST(TextForm, AnOrdinaryFileHasNoRawForm) {
  const std::string text = export_text(ordinary());
  // Two searches are needed because raw forms have two shapes: keys ending in _raw for a field's
  // bytes, and keys such as bits_6_15 or flag_bits_8_15 for the unused bits of a word.
  EXPECT_EQ(text.find("_raw ="), std::string::npos) << text;
  EXPECT_EQ(text.find("bits_"), std::string::npos) << text;
  EXPECT_NE(text.find("band = \"UHF 440 - 470\""), std::string::npos);
  EXPECT_NE(text.find("model = \"16 Channel Radio\""), std::string::npos);
  // The whole line is compared, so key order, spacing and the written-out defaults (tx_squelch as
  // "none", cct as false) are fixed here as well as the values.
  EXPECT_NE(text.find("1 = { tx = 465.0125, rx = 460.0125, tx_squelch = \"none\", rx_squelch = "
                      "\"tone 100.0, 6.25 kHz\", tone_table = 1, seqcall = true, decode = "
                      "\"QSIG\", cct = false }"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("tx_squelch = \"digital 023, STE\""), std::string::npos);
  EXPECT_NE(text.find("rx_squelch = \"inverted 047\""), std::string::npos);
  expect_round_trip(ordinary(), "ordinary");
}

// The code table's rows whose inverted code is no other row's pair (the inverse of 606 is 631,
// but that of 631 is 596): each comes back through import and export as it was typed.
TEST(TextForm, TheDigitalCodeTablesUnpairedRowsComeBackAsTyped) {
  const struct {
    int row;
    const char* digital;
    const char* inverted;
  } rows[] = {
      {21, "134", "223"},  {31, "223", "133"}, {44, "331", "465"}, {59, "465", "326"},
      {66, "606", "631"},  {70, "631", "596"}, {73, "645", "325"}, {74, "654", "743"},
      {83, "743", "646"},  {87, "122", "225"}, {90, "225", "113"}, {91, "246", "518"},
      {104, "523", "246"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE("row " + std::to_string(r.row));
    // The words are in the exporter's own order and spelling, tx_squelch directly before
    // rx_squelch, so the same string can be searched for in the exported text further down.
    const std::string squelch = std::string("tx_squelch = \"digital ") + r.digital +
                                "\", rx_squelch = \"inverted " + r.inverted + "\"";
    const TextImport imported =
        import_text("band = 3\nmodel = 1\n[channels]\n1 = { tx = 465.0, " + squelch + " }\n");
    ASSERT_TRUE(imported.ok()) << problem_line("t", imported.problems.front());
    const auto c = imported.personality.channel(1);
    EXPECT_EQ(c.tx_squelch().kind(), SquelchKind::digital);
    EXPECT_EQ(c.rx_squelch().kind(), SquelchKind::inverted);
    // The code's digits are compared as a decimal number: "134" is matched with 134, not with its
    // octal value.
    EXPECT_EQ(code_number_of(c.tx_squelch().value()), std::stoi(r.digital));
    EXPECT_EQ(inverted_code_of(c.rx_squelch().value()), std::stoi(r.inverted));
    const std::string text = export_text(imported.personality);
    // The exported name must be the typed one. Were "inverted 631" looked up through the row of
    // digital 631, it would end at 596 instead of row 66.
    EXPECT_NE(text.find(squelch), std::string::npos) << text;
    expect_round_trip(imported.personality, squelch);
  }
}

// Every kind of value that the readable keys cannot carry: the raw form takes it, for that
// field alone, and the bytes come back.
TEST(TextForm, OddValuesGoInTheRawFormOfTheirFieldOnly) {
  // One change to an ordinary personality and a piece of text that must result. The lambdas
  // capture nothing, which is what lets them convert to the plain function pointer.
  struct Case {
    const char* name;
    void (*change)(Personality&);
    const char* raw_key;
  };
  // Raw strings show bytes in file order, low byte first: the word 0x400B is "0B40" and the NaN
  // 0x7FF8000000000123 is "230100000000F87F". Bit keys show the word itself: 0xA5 in byte 1 is the
  // high byte of the options word, so 0xA500. Of options 0x00C1, bit 0 keeps its readable key and
  // only 0x00C0 goes raw.
  const Case cases[] = {
      {"byte 1", [](Personality& p) { p.bytes()[1] = 0xA5; }, "bits_6_15 = 0xA500"},
      {"options bits 6 and 7", [](Personality& p) { p.set_options(0x00C1); }, "bits_6_15 = 0x00C0"},
      {"a byte after the NUL of last_used", [](Personality& p) { p.last_used_field()[9] = '7'; },
       "last_used_raw = "},
      {"software_id without its NUL", [](Personality& p) { p.software_id_field()[2] = 'X'; },
       "software_id_raw = \"4B3758\""},
      {"a radio text line of 36 characters",
       [](Personality& p) {
         // Fills all 36 bytes, leaving no room for a NUL. The readable form takes at most 35
         // characters.
         for (auto& b : p.radio_text_field(2))
           b = 'x';
       },
       "2_raw = "},
      {"a text byte that is not printable ASCII",
       [](Personality& p) { p.radio_text_field(1)[0] = 0xE9; }, "1_raw = \"E9"},
      {"a tab in the text", [](Personality& p) { p.radio_text_field(1)[0] = '\t'; }, "1_raw = "},
      {"a record above the model's count",
       [](Personality& p) { p.channel(17).set_channel_flags(ChannelFlags(0x0001)); },
       "17 = \"00000000000000000000000000000000000000000100\""},
      {"flag bits 8-15",
       [](Personality& p) { p.channel(2).set_channel_flags(ChannelFlags(0x8001)); },
       "flag_bits_8_15 = 0x8000"},
      {"a digital stored value outside the code table",
       [](Personality& p) { p.channel(2).set_rx_squelch(SquelchWord(0x400B)); },
       "rx_squelch_raw = \"0B40\""},
      {"an inverted stored value outside the code table",
       [](Personality& p) { p.channel(2).set_rx_squelch(SquelchWord(0xC000)); },
       "rx_squelch_raw = \"00C0\""},
      {"no squelch kind with a value",
       [](Personality& p) { p.channel(2).set_tx_squelch(SquelchWord(0x0005)); },
       "tx_squelch_raw = \"0500\""},
      {"negative zero", [](Personality& p) { p.channel(2).set_tx_freq(-0.0); },
       "tx_raw = \"0000000000000080\""},
      {"a NaN with a payload",
       [](Personality& p) {
         // The payload 0x123 has no decimal form, so bit_cast builds the value. The NaN is quiet
         // already, so passing it as a double does not alter its bits as it could those of a
         // signaling one.
         p.channel(2).set_rx_freq(std::bit_cast<double>(std::uint64_t{0x7FF8000000000123}));
       },
       "rx_raw = \"230100000000F87F\""},
      {"an infinite tone",
       [](Personality& p) { p.set_tone(2, 3, std::numeric_limits<double>::infinity()); },
       "d_raw = \"000000000000F07F\""},
      // Set by their bits: on 32-bit x86 a signaling NaN that passes through an x87 register
      // as a double comes out quiet (bit 51 set), so the bytes must go through as bits.
      {"a signaling NaN frequency",
       [](Personality& p) { p.channel(2).set_tx_freq_bits(0x7FF0'0000'0000'0001); },
       "tx_raw = \"010000000000F07F\""},
      {"a negative signaling NaN tone",
       [](Personality& p) { p.set_tone_bits(1, 2, 0xFFF4'0000'0000'0000); },
       "c_raw = \"000000000000F4FF\""},
  };
  // Exported once, before any change, as the reference that each case's lines are compared with.
  const std::string plain = export_text(ordinary());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Personality p = ordinary();
    c.change(p);
    const std::string text = export_text(p);
    EXPECT_NE(text.find(c.raw_key), std::string::npos) << text;
    // Only the line of that field changes (or is added).
    std::set<std::string> plain_lines;
    std::istringstream plain_in(plain);
    for (std::string line; std::getline(plain_in, line);)
      plain_lines.insert(line);
    int changed_lines = 0;
    std::istringstream text_in(text);
    // Counts lines absent from the plain export. A replaced line counts once, through its new
    // wording, and a line that merely vanished is not counted; the round trip below covers lost
    // data.
    for (std::string line; std::getline(text_in, line);)
      changed_lines += plain_lines.count(line) == 0;
    EXPECT_LE(changed_lines, 2) << text;  // a record above the model adds its section header
    expect_round_trip(p, c.name);
  }
}

// A frequency no radio can take is given in its raw form (perstool import refuses it typed
// readably), so that it still comes back byte for byte.
TEST(TextForm, ShortestDecimalsForFrequenciesAndTones) {
  Personality p = ordinary();
  p.channel(4).set_rx_freq(451.0125);
  // The next double above 460 lies 2^-44, about 5.7e-14, higher. It needs 17 digits to read back
  // exactly, yet it stays in the readable form.
  p.channel(4).set_tx_freq(std::nextafter(460.0, 461.0));  // 460.00000000000006
  p.channel(5).set_tx_freq(0.1 + 0.2);                     // 0.30000000000000004
  // 1e300, like the 0.30000000000000004 above, has a short decimal that reads back exactly; it
  // goes raw because no radio takes such a frequency.
  p.channel(5).set_rx_freq(1e300);
  // The smallest positive double, whose only set bit is the lowest, hence "0100000000000000".
  p.channel(6).set_tx_freq(5e-324);
  p.channel(6).set_rx_freq(4650.125);
  // Position 2 of table 3 comes out as key c, and a whole number keeps its ".0" so that TOML reads
  // it as a float.
  p.set_tone(3, 2, 67.0);
  const std::string text = export_text(p);
  EXPECT_NE(text.find("rx = 451.0125,"), std::string::npos);
  EXPECT_NE(text.find("tx = 460.00000000000006,"), std::string::npos);
  EXPECT_NE(text.find("c = 67.0,"), std::string::npos);
  // One string covers a channel's tx and rx together, which also shows that each raw key stands in
  // the place of its readable one.
  for (const char* raw : {"5 = { tx_raw = \"343333333333D33F\", rx_raw = \"9C7500883CE4377E\"",
                          "6 = { tx_raw = \"0100000000000000\", rx_raw = \"00000000202AB240\""}) {
    EXPECT_NE(text.find(raw), std::string::npos) << raw << "\n" << text;
  }
  expect_round_trip(p, "doubles");
}

// The names a person may type for band and model.
TEST(TextForm, BandAndModelByNameOrCode) {
  EXPECT_EQ(band_index_of_name("UHF 440 - 470"), std::optional<std::uint8_t>(3));
  EXPECT_EQ(band_index_of_name("uhf 440-470"), std::optional<std::uint8_t>(3));
  EXPECT_EQ(band_index_of_name("VHF 136 - 153"), std::optional<std::uint8_t>(0));
  // Only spaces and letter case are forgiven. Part of a name, such as "UHF 440" or the "16" below,
  // names nothing.
  EXPECT_EQ(band_index_of_name("UHF 440"), std::nullopt);
  EXPECT_EQ(model_index_of_name(" 16 Channel Radio"), std::optional<std::uint8_t>(1));
  EXPECT_EQ(model_index_of_name("128 channel radio"), std::optional<std::uint8_t>(2));
  EXPECT_EQ(model_index_of_name("16"), std::nullopt);

  // A bare number is taken as the index itself, though the digits as a name are refused by
  // model_index_of_name above.
  const TextImport by_code = import_text("band = 5\nmodel = 3\n");
  ASSERT_TRUE(by_code.ok());
  EXPECT_EQ(by_code.personality.band_index(), 5);
  EXPECT_EQ(by_code.personality.model_index(), 3);
  // Typed loosely on purpose: an integer where the exporter writes 460.0, odd spacing and case in
  // the squelch words, and decode letters in another order and case than the exporter's.
  const TextImport loose = import_text(
      "band = \"UHF 440-470\"\nmodel = \" 16 Channel Radio\"\n[channels]\n"
      "3 = { rx = 460, rx_squelch = \"Digital 023 , ste,6.25 khz\", decode = \"gq\" }\n");
  ASSERT_TRUE(loose.ok()) << problem_line("t", loose.problems.front());
  const ConstChannelRecord c = loose.personality.channel(3);
  EXPECT_EQ(c.rx_freq(), 460.0);
  // Digital is 0x4000, STE 0x1000, 6.25 kHz 0x2000 and code 023 is stored as 0x013: together
  // 0x7013.
  EXPECT_EQ(c.rx_squelch().word(), 0x7013);
  EXPECT_TRUE(c.channel_flags().decode_g());
  EXPECT_TRUE(c.channel_flags().decode_q());
}

TEST(TextForm, TheHundredTwentyEightChannelRadioNumbersChannelsByMode) {
  Personality p;
  p.set_model_index(2);
  // Modes hold 16 channels each, so channel 17 is the first of mode 2: 16 × (2 − 1) + 1.
  p.channel(17).set_rx_freq(151.0);
  const std::string text = export_text(p);
  EXPECT_NE(text.find("[channels.mode_2]\n1 = { tx = 0.0, rx = 151.0,"), std::string::npos) << text;
  const TextImport back = import_text(
      "band = 1\nmodel = \"128 Channel Radio\"\n[channels.mode_8]\n16 = { tx = 155.5 }\n");
  ASSERT_TRUE(back.ok());
  // The same sum backwards: item 16 of mode 8 is 16 × 7 + 16 = 128, the last channel.
  EXPECT_EQ(back.personality.channel(128).tx_freq(), 155.5);
}

// Every kind of problem, with its place in the text. Nothing else may be reported for it.
TEST(TextFormImport, EachProblemIsReportedAtItsLineAndColumn) {
  struct Case {
    const char* name;
    const char* body;  // after the band and model lines
    const char* expected;
  };
  const std::string head = "band = \"UHF 440 - 470\"\nmodel = \"16 Channel Radio\"\n";
  // Columns point at the value or the key at fault: "scan_hang_time_ms = " is 20 characters, so
  // its value is at 21. An expected string may stop early, since only the start of the line is
  // compared. Each key refused as too deep has five names. In the five-quote case the first two of
  // the closing quotes belong to the string and the last three end it, so the scan must see
  // 2.a.b.c.d as a key.
  const Case cases[] = {
      {"syntax error", "[options]\nscan_hang_time_ms = \n", "4:21: syntax: "},
      {"unknown key at the top", "colour = 1\n", "3:1: colour: unknown key"},
      {"unknown key in a channel", "[channels]\n1 = { rx = 460.0, power = 5 }\n",
       "4:19: channel 1 power: unknown key"},
      {"value outside its field", "[options]\nscan_hang_time_ms = 70000\n",
       "4:21: options scan_hang_time_ms: 70000 is outside 0 to 65535"},
      {"wrong type", "[options]\nhang_after_ptt_release = 1\n",
       "4:26: options hang_after_ptt_release: must be true or false"},
      {"half minutes only", "[options]\ncarrier_control_timer_minutes = 0.7\n",
       "4:33: options carrier_control_timer_minutes: must be whole or half minutes"},
      {"channel numbered twice", "[channels]\n5 = { rx = 460.0 }\n05 = { rx = 460.1 }\n",
       "5:1: channel 5: channel numbered twice"},
      {"tone table numbered twice", "[tone_tables]\n1 = { a = 1.0 }\n01 = { a = 2.0 }\n",
       "5:1: tone table 1: tone table numbered twice"},
      {"channel outside the model", "[channels]\n17 = { rx = 460.0 }\n",
       "4:1: channel 17: outside the model: its channels are 1 to 16"},
      {"unknown squelch word", "[channels]\n1 = { rx_squelch = \"tone 100.0, loud\" }\n",
       "4:20: channel 1 rx_squelch: \"loud\" is no squelch word"},
      {"unknown squelch kind", "[channels]\n1 = { rx_squelch = \"ctcss 100.0\" }\n",
       "4:20: channel 1 rx_squelch: \"ctcss 100.0\" is no squelch code"},
      {"unknown digital code", "[channels]\n1 = { tx_squelch = \"digital 024\" }\n",
       "4:20: channel 1 tx_squelch: \"024\" is no digital code of the code table"},
      {"tone beyond 409.5 Hz", "[channels]\n1 = { tx_squelch = \"tone 410.0\" }\n",
       "4:20: channel 1 tx_squelch: \"410.0\" is no tone"},
      {"tone between two tenths of a hertz", "[channels]\n1 = { tx_squelch = \"tone 100.07\" }\n",
       "4:20: channel 1 tx_squelch: \"100.07\" is no tone: tones go from 0.0 to 409.5 Hz in 0.1 "
       "Hz steps"},
      {"text too long", "[radio_text]\n1 = \"123456789012345678901234567890123456\"\n",
       "4:5: radio text 1: text too long for its field: 36 characters, at most 35"},
      {"last_used too long", "last_used = \"12:31:12345\"\n",
       "3:13: last_used: text too long for its field: 11 characters, at most 10"},
      {"not printable", "software_id = \"\\u00e9\"\n", "3:15: software_id: holds a character"},
      {"not ASCII, even in a comment", "# M\xc3\xbcller\n",
       "3:4: text: a character that is not ASCII"},
      {"not ASCII where the parser would misread it", "[modes]\nchannel = [1, \xc7\xa2]\n",
       "4:15: text: a character that is not ASCII"},
      {"raw of the wrong length", "[channels]\n1 = { rx_raw = \"00\" }\n",
       "4:16: channel 1 rx: the raw form must be 16 hex digits"},
      {"readable and raw both", "[channels]\n1 = { rx = 1.0, rx_raw = \"0000000000000000\" }\n",
       "4:26: channel 1 rx: rx and rx_raw are both given"},
      {"not finite", "[tone_tables]\n1 = { a = nan }\n", "4:11: tone table 1 a: must be a finite"},
      {"a list cut short by a brace", "[modes]\nbyte_b = [0, 0,  }\n", "4:18: syntax: "},
      {"unknown band", "", ""},  // replaced below
      {"decode letters", "[channels]\n2 = { decode = \"QQ\" }\n",
       "4:16: channel 2 decode: \"QQ\" is not a set of decode letters"},
      {"mode list too short", "[modes]\nchannel = [1, 2]\n",
       "4:11: modes channel: must be a list of 8 numbers"},
      {"record that is a channel", "[records_above_model]\n3 = \"00\"\n",
       "4:1: record 3: is a channel of the model"},
      {"unused bits outside their bits", "[options]\nbits_6_15 = 0x0001\n",
       "4:13: options bits_6_15: holds bits 6 to 15"},
      {"the last channel as a record above the model", "[records_above_model]\n16 = \"00\"\n",
       "4:1: record 16: is a channel of the model"},
      {"a channel key that is no number", "[channels]\nfoo = { rx = 460.0 }\n",
       "4:1: channel foo: is not a channel number: its channels are 1 to 16"},
      {"a channel given bare and quoted", "[channels]\n5 = { rx = 1.0 }\n\"5\" = { rx = 2.0 }\n",
       "5:7: syntax: the key 5 is given twice"},
      {"a key given bare and quoted in an inline table",
       "[channels]\n1 = { rx = 1.0, 'rx' = 2.0 }\n", "4:24: syntax: the key rx is given twice"},
      {"a quoted table header given twice", "[\"x y\"]\n[\"x y\"]\n",
       "4:1: syntax: the key \"x y\" is given twice"},
      {"a frequency that is not a number", "[channels]\n1 = { tx = \"abc\" }\n",
       "4:12: channel 1 tx: must be a number"},
      {"a frequency too small for a double", "[channels]\n1 = { tx = 1e-400 }\n",
       "4:12: channel 1 tx: 1e-400 is too close to zero"},
      {"a tone too small for a double", "[tone_tables]\n2 = { b = -0.0_000_1e-330 }\n",
       "4:11: tone table 2 b: -0.0_000_1e-330 is too close to zero"},
      {"a tone with a letter in it", "[channels]\n1 = { rx_squelch = \"tone 1a.5\" }\n",
       "4:20: channel 1 rx_squelch: \"1a.5\" is no tone"},
      {"a dotted key deeper than the text form's", "a.b.c.d.e = 1\n",
       "3:1: text: a dotted key deeper than any of the text form"},
      {"a table header deeper than the text form's", "[channels . mode_1.\"1\".tx.x]\n",
       "3:2: text: a dotted key deeper than any of the text form"},
      {"a dotted key deeper than the text form's, of a name starting with z", "z.a.b.c.d = 1\n",
       "3:1: text: a dotted key deeper than any of the text form"},
      {"a deep key after a string closed by five quotes",
       "radio_text = { 1 = \"\"\"x\"\"\"\"\", 2.a.b.c.d = \"y\" }\n",
       "3:31: text: a dotted key deeper than any of the text form"},
      {"a text that ends inside a string, after a backslash", "[radio_text]\n1 = \"\\",
       "4:7: syntax: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = head + c.body;
    std::string expected = c.expected;
    if (std::string(c.name) == "unknown band") {
      text = "band = \"UHF 999\"\nmodel = \"16 Channel Radio\"\n";
      expected = "1:8: band: \"UHF 999\" is no band";
    }
    const TextImport result = import_text(text);
    // Exactly one problem: an error must not draw further messages after it. The message handles
    // an empty list, as back() needs an element.
    ASSERT_EQ(result.problems.size(), 1u)
        << (result.problems.empty() ? std::string("no problem")
                                    : problem_line("t", result.problems.back()));
    const std::string line = problem_line("t.toml", result.problems.front());
    // rfind with position 0 can match only at the start, so this is a prefix test that does not
    // search the rest of the line.
    EXPECT_EQ(line.rfind("t.toml:" + expected, 0), 0u) << line;
  }
}

// What toml++ must never be given is refused before it reads the text: a key dotted 300,000
// levels deep overflowed its stack, and a text longer than any personality needs.
TEST(TextFormImport, TextsThatWouldOverwhelmTheParserAreRefusedUnparsed) {
  std::string deep_key = "band = 1\nmodel = 1\nx";
  // The bracket stays open while the loop adds names and is closed after it.
  std::string deep_header = "band = 1\nmodel = 1\n[channels";
  // Each text grows by 600,000 bytes and stays below 1 MiB, so it is the depth that gets it
  // refused, not the length.
  for (int i = 0; i < 300000; ++i) {
    deep_key += ".x";
    deep_header += ".x";
  }
  deep_key += " = 1\n";
  deep_header += "]\n";
  // A single comment line of 1048576 characters. With the 19 bytes of the band and model lines it
  // is over the limit; cut by 20 characters further down, it makes 1048575 bytes and is accepted.
  const std::string padding(1 << 20, '#');
  struct Case {
    const char* name;
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {"a deep dotted key", deep_key, "t:3:1: text: a dotted key deeper"},
      {"a deep table header", deep_header, "t:3:2: text: a dotted key deeper"},
      {"a text over 1 MiB", "band = 1\nmodel = 1\n" + padding,
       "t:1:1: text: longer than 1048576 bytes (1 MiB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextImport result = import_text(c.text);
    ASSERT_EQ(result.problems.size(), 1u);
    const std::string line = problem_line("t", result.problems.front());
    EXPECT_EQ(line.rfind(c.expected, 0), 0u) << line;
  }
  // The longest text is taken, and so are dots inside a string, which are no names.
  const std::string taken[] = {
      "band = 1\nmodel = 1\n" + padding.substr(0, (1 << 20) - 20),
      "band = 1\nmodel = 1\n[radio_text]\n1 = \"\"\"a.b.c.d.e.f.g\"\"\"\n",
      "band = 1\nmodel = 1\n[radio_text]\n1 = 'a.b.c.d.e.f.g'\n",
  };
  // The dotted strings have seven parts, more than the refused keys, so they pass only if the scan
  // recognises both triple-quoted and single-quoted strings.
  for (const std::string& text : taken) {
    const TextImport result = import_text(text);
    EXPECT_TRUE(result.ok()) << problem_line("t", result.problems.front());
  }
}

// A text that ends inside a string, after a backslash or a quote, is read to its last byte and
// no further: each is handed over in a buffer of exactly its length (as a file's bytes are), so
// that a read past its end is caught under the address sanitizer.
TEST(TextFormImport, ATextEndingInsideAStringIsReadToItsEndOnly) {
  for (const std::string text : {"band = \"\\", "band = \"\"\"\\", "band = \"", "band = '''x",
                                 "[radio_text]\n1 = \"\"\"a.b.c.d.e\\"}) {
    SCOPED_TRACE(text);
    // A std::string has a NUL after its last character, which could hide a read one byte too far.
    // The vector has none, so such a read leaves the allocation.
    const std::vector<char> exact(text.begin(), text.end());
    const TextImport result = import_text(std::string_view(exact.data(), exact.size()));
    // Must stop the iteration when it fails, because front() below needs at least one problem.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.problems.front().field, "syntax")
        << problem_line("t", result.problems.front());
  }
}

// A byte-order mark that an editor puts at the start of a file is skipped; anywhere else it is
// a character that is not ASCII.
TEST(TextFormImport, AByteOrderMarkAtTheStartIsSkipped) {
  // The three UTF-8 bytes of the mark. None of them is ASCII, so without the skip they would be
  // refused as the first character.
  const std::string bom = "\xEF\xBB\xBF";
  const std::string text = export_text(ordinary());
  const TextImport marked = import_text(bom + text);
  ASSERT_TRUE(marked.ok()) << problem_line("t", marked.problems.front());
  EXPECT_EQ(marked.personality.bytes(), ordinary().bytes());
  const TextImport inside = import_text("band = 1\n" + bom + "model = 1\n");
  ASSERT_EQ(inside.problems.size(), 1u);
  EXPECT_EQ(problem_line("t", inside.problems.front())
                .rfind("t:2:1: text: a character that is "
                       "not ASCII",
                       0),
            0u);
}

// 40 MB of bad lines once gave 10.5 million messages: the first 100 in the order of the text
// are listed, the rest counted.
TEST(TextFormImport, TheFirstHundredProblemsAreListedAndTheRestCounted) {
  std::string text = "band = 1\nmodel = 1\n";
  for (int i = 0; i < 250; ++i)
    text += "colour_" + std::to_string(i) + " = 1\n";
  const TextImport result = import_text(text);
  ASSERT_EQ(result.problems.size(), listed_problems);
  EXPECT_EQ(result.unlisted_problems, 150u);
  EXPECT_EQ(problem_line("t", result.problems.front()), "t:3:1: colour_0: unknown key");
  EXPECT_EQ(problem_line("t", result.problems.back()), "t:102:1: colour_99: unknown key");
  EXPECT_FALSE(result.ok());
  // Below the limit the list is complete and the count of the rest stays zero.
  const TextImport few = import_text("band = 1\nmodel = 1\ncolour = 1\n");
  EXPECT_EQ(few.problems.size(), 1u);
  EXPECT_EQ(few.unlisted_problems, 0u);
}

TEST(TextFormImport, EveryProblemIsReportedInTheOrderOfTheText) {
  // Band and model are left out on purpose. A missing key has no place of its own, so both are
  // reported at 1:1 and come before the problems that do have one.
  const TextImport result = import_text(
      "[channels]\n1 = { rx_squelch = \"tone 999\" }\n[options]\nscan_hang_time_ms = -1\n");
  std::vector<std::string> lines;
  for (const auto& p : result.problems)
    lines.push_back(problem_line("t", p));
  // ASSERT rather than EXPECT, because the lines below index four elements.
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0].rfind("t:1:1: band: missing", 0), 0u);
  EXPECT_EQ(lines[1].rfind("t:1:1: model: missing", 0), 0u);
  EXPECT_EQ(lines[2].rfind("t:2:20: channel 1 rx_squelch", 0), 0u);
  EXPECT_EQ(lines[3].rfind("t:4:21: options scan_hang_time_ms", 0), 0u);
}

// Where a value stands, for a warning about it at its line and column.
TEST(TextFormPlace, AValueIsFoundWhereTheTextGivesIt) {
  // Channel 3 appears in two modes and once as "03", so a lookup must respect both the table and
  // the number's value. Mode 2 lists tx only as tx_raw, and channel 4 has no squelch keys at all.
  const std::string text =
      "band = 3\nmodel = 2\n[options]\noption_select = 7\n[channels.mode_2]\n"
      "03 = { rx = 460.0, tx_raw = \"0000000000000000\" }\n"
      "4 = { rx = 460.0 }\n[channels.mode_3]\n3 = { tx = 1.0 }\n";
  struct Case {
    const char* table;
    const char* item;
    const char* key;
    // Empty when value_place must find nothing, otherwise line and column.
    std::optional<std::pair<std::size_t, std::size_t>> place;
  };
  const Case cases[] = {
      {"options", "", "option_select", {{4, 17}}},
      {"channels.mode_2", "3", "rx", {{6, 13}}},         // "03" is channel 3
      {"channels.mode_2", "3", "tx", {{6, 29}}},         // its raw form
      {"channels.mode_2", "4", "tx_squelch", {{7, 1}}},  // left out: the channel's place
      {"channels.mode_3", "3", "tx", {{9, 12}}},
      {"channels.mode_2", "5", "tx", std::nullopt},
      {"channels.mode_4", "3", "tx", std::nullopt},
      {"channels", "3", "tx", std::nullopt},  // a table of modes, not of channels
  };
  for (const Case& c : cases) {
    const auto place = value_place(text, c.table, c.item, c.key);
    std::optional<std::pair<std::size_t, std::size_t>> got;
    // TextPlace has no comparison operator, so its numbers move into a pair that EXPECT_EQ can
    // compare and print.
    if (place) got = std::make_pair(place->line, place->column);
    EXPECT_EQ(got, c.place) << c.table << " " << c.item << " " << c.key;
  }
  // A text that does not parse gives no place, rather than an error or a guess.
  EXPECT_EQ(value_place("band = [", "options", "", "band"), std::nullopt);
}

}  // namespace
}  // namespace radioprog
