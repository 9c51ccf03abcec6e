/*
 * Pins the report down character by character, so that even a moved blank is a failure. The tests
 * build a Personality in memory, set the fields that matter and leave the others at zero, then
 * compare the rendered text with one written out by hand. The whole-report tests go through the
 * model shapes: two channels, sixteen, 128 in eight modes, four, and a code outside the tables.
 * The options section is also run alone over a table of cases, and the smaller tests look at names
 * and messages. Fields a model does not show are often set on purpose, to prove they stay out.
 */
#include "text/report.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace radioprog {
namespace {

// The expected reports below are written out line by line from the report's layout; each
// string piece is one line of the report, ending with its line break.

void set_channel(Personality& p, int record, double tx, double rx, std::uint16_t tx_squelch,
                 std::uint16_t rx_squelch, std::uint16_t flags) {
  // `record` counts from 1 through the whole file, not within a mode. `ch` writes through to `p`,
  // so nothing has to be stored back.
  auto ch = p.channel(record);
  ch.set_tx_freq(tx);
  ch.set_rx_freq(rx);
  // The words are given raw. The top two bits are the kind (0x4000 digital, 0x8000 tone, 0xC000
  // inverted), 0x2000 is the step, 0x1000 is STE and the low twelve bits are the value. So 0xA3E8
  // is a tone with the step and 0x3E8 = 1000, printed as 100.0.
  ch.set_tx_squelch(SquelchWord(tx_squelch));
  ch.set_rx_squelch(SquelchWord(rx_squelch));
  ch.set_channel_flags(ChannelFlags(flags));
}

// An empty channel line of the long listing (2- and 16-channel radios).
std::string empty_long_line(int channel) {
  // Four blanks before one digit or three before two: the same as the report's three blanks and a
  // number two wide.
  return (channel < 10 ? "    " : "   ") + std::to_string(channel) +
         " 0.00000   0.00000   -      -     -   -      0          -       -\n";
}

// An empty channel line of the short listing (128- and 4-channel radios).
std::string empty_short_line(int channel) {
  // The two blanks after the last dash belong to the CCT cell and must stay, though they end the
  // line.
  return (channel < 10 ? "    " : "   ") + std::to_string(channel) +
         " 0.00000   0.00000   -      -     -   -   -  \n";
}

TEST(Report, AllZeroRecordIsATwoChannelVhfRadio) {
  // Model code 0 shows the tone tables but no option beyond the timer, so the two sections are
  // chosen separately. The text ends at the form feed, with no line break after it.
  const std::string expected =
      "\n"
      "Personality: zero.pers      VHF 136 - 153        2 Channel Radio\n"
      "\n"
      "Radio Text\n"
      "\n"
      "Radio Options\n"
      "   Carrier Control Timer:     0.0 mins\n"
      "\n"
      "Tone Tables         1             2            3\n"
      "   JX Format        No            No           No\n"
      "   Tones A         0.0           0.0          0.0\n"
      "   Tones B         0.0           0.0          0.0\n"
      "   Tones C         0.0           0.0          0.0\n"
      "   Tones D         0.0           0.0          0.0\n"
      "\n"
      "Channel Data\n"
      "      Tx        Rx        Tx     Rx    Tx  Rx   Tone\n"
      "   Ch Freq      Freq      S.Q.   S.Q.  STE STE  Table Decode CCT  Seqcall\n"
      "    1 0.00000   0.00000   -      -     -   -      0          -       -\n"
      "    2 0.00000   0.00000   -      -     -   -      0          -       -\n"
      "\n"
      "\n"
      "  * * * End of Data * * *\f";
  EXPECT_EQ(render_report(Personality(), "zero.pers"), expected);
}

// A 16-channel UHF radio that fills every column: tones above and below 100 Hz, digital and
// inverted codes (known and unknown stored values, the doubled stored value 10), STE, CCT,
// every decode letter, Seqcall, all options, a mode-1 channel, a radio text line that fills
// its field without a NUL, and a frequency too wide for its column.
Personality sixteen_channel_radio() {
  Personality p;
  // Bits 0 to 2 are the hang, scan and on-hook options, and bits 3 to 5 the JX format of tables 1
  // to 3. 0x2F therefore leaves table 2 alone at "No".
  p.set_options(0xFF2F);  // bits 0-3 and 5; byte 1 means nothing
  p.set_carrier_control_timer(15);
  p.set_band_index(3);
  p.set_model_index(1);
  p.set_option_select(2);
  // A radio with one mode shows the channel of mode 1 only, so the 9 given to mode 2 must not
  // appear in the report.
  p.set_mode_channel(1, 7);
  p.set_mode_channel(2, 9);
  p.set_scan_hang_ms(1500);
  const double table1[] = {1209.0, 1336.0, 1477.0, 1633.0};
  const double table2[] = {697.0, 770.0, 852.0, 941.0};
  for (int tone = 0; tone < 4; ++tone) {
    p.set_tone(1, tone, table1[tone]);
    p.set_tone(2, tone, table2[tone]);
  }
  // Tone B of table 3 stays unset and prints as 0.0. 123456.0 is eight characters in a field of
  // seven, so it sticks out by one, and -1.0 shows that the sign is kept.
  p.set_tone(3, 0, 2100.0);
  p.set_tone(3, 2, 123456.0);
  p.set_tone(3, 3, -1.0);
  p.set_last_used("3:15:87");
  p.set_software_id('A', 'B');
  p.set_radio_text(1, "County Fire Dispatch");
  p.set_radio_text(2, "Unit 12");
  std::memcpy(&p.bytes()[150 + 36 * 6], "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 36);
  // tones 100.0 / 67.00 Hz with the 6.25 kHz step; table 1, Seqcall, CCT, decode Q and S
  set_channel(p, 1, 460.0125, 465.0125, 0xA3E8, 0xA29E, 0x3D);
  // digital 19 with STE / inverted 19; table 2, decode I and G
  set_channel(p, 2, 460.025, 465.025, 0x5013, 0xC013, 0xC2);
  // stored value 10 (row 73, not row 105) both ways, Rx STE; table 3, CCT, every letter
  set_channel(p, 3, 460.0375, 465.0375, 0x400A, 0xD00A, 0xFB);
  // stored value 0 is in no row
  set_channel(p, 4, 460.05, 465.05, 0x4000, 0xC000, 0);
  // tones 250.3 and 409.5 Hz; flag bits 8-15 mean nothing
  set_channel(p, 5, 460.0625, 465.0625, 0xA9C7, 0xAFFF, 0xFF00);
  // kind 0 shows "-" whatever the value; STE is shown on its own
  set_channel(p, 6, 1000.0, 0.0, 0x0123, 0x1000, 0);
  // stored value 48 (row 17); Seqcall alone
  set_channel(p, 7, 462.5625, 467.5625, 0x4030, 0xC030, 0x04);
  // Channels 8 to 15 are left unset, to show that empty channels still get their rows. Flags 0x03
  // are tone table 3 and nothing else.
  set_channel(p, 16, 470.0, 470.0, 0x83E8, 0, 0x03);
  // record 17 is beyond the model's channels
  set_channel(p, 17, 455.0, 455.0, 0x83E8, 0x83E8, 0x08);
  return p;
}

TEST(Report, SixteenChannelRadioWithEveryColumn) {
  // Codes are cut to five characters, so 67.00 keeps both decimals while 250.3 and 409.5 lose the
  // second. Row 6 is one character longer than the others because of its Tx frequency.
  const std::string expected =
      "\n"
      "Personality: shop/uhf16.pers      UHF 440 - 470       16 Channel Radio\n"
      "Last used:     3:15:87           Software: AB\n"
      "\n"
      "Radio Text\n"
      "   County Fire Dispatch\n"
      "   Unit 12\n"
      "   ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\n"
      "\n"
      "Radio Options\n"
      "   Carrier Control Timer:     7.5 mins\n"
      "   Hang After Ptt Release:    Yes\n"
      "   Scan For Squelchsentry:    Yes\n"
      "   Scan Hang Time:            1.5 secs\n"
      "   On Hook Tx Channel:        Rec Ch\n"
      "   Option Select:             Fixed\n"
      "   Channel 7\n"
      "\n"
      "Tone Tables         1             2            3\n"
      "   JX Format       Yes            No          Yes\n"
      "   Tones A      1209.0         697.0       2100.0\n"
      "   Tones B      1336.0         770.0          0.0\n"
      "   Tones C      1477.0         852.0      123456.0\n"
      "   Tones D      1633.0         941.0         -1.0\n"
      "\n"
      "Channel Data\n"
      "      Tx        Rx        Tx     Rx    Tx  Rx   Tone\n"
      "   Ch Freq      Freq      S.Q.   S.Q.  STE STE  Table Decode CCT  Seqcall\n"
      "    1 460.01250 465.01250 100.0  67.00 -   -      1     QS   On     On\n"
      "    2 460.02500 465.02500 023    I47   On  -      2     IG   -       -\n"
      "    3 460.03750 465.03750 645    I325  -   On     3     QSIG On      -\n"
      "    4 460.05000 465.05000 000    I0    -   -      0          -       -\n"
      "    5 460.06250 465.06250 250.3  409.5 -   -      0          -       -\n"
      "    6 1000.00000 0.00000   -      -     -   On     0          -       -\n"
      "    7 462.56250 467.56250 116    I754  -   -      0          -      On\n"
      "    8 0.00000   0.00000   -      -     -   -      0          -       -\n"
      "    9 0.00000   0.00000   -      -     -   -      0          -       -\n"
      "   10 0.00000   0.00000   -      -     -   -      0          -       -\n"
      "   11 0.00000   0.00000   -      -     -   -      0          -       -\n"
      "   12 0.00000   0.00000   -      -     -   -      0          -       -\n"
      "   13 0.00000   0.00000   -      -     -   -      0          -       -\n"
      "   14 0.00000   0.00000   -      -     -   -      0          -       -\n"
      "   15 0.00000   0.00000   -      -     -   -      0          -       -\n"
      "   16 470.00000 470.00000 100.0  -     -   -      3          -       -\n"
      "\n"
      "\n"
      "  * * * End of Data * * *\f";
  EXPECT_EQ(render_report(sixteen_channel_radio(), "shop/uhf16.pers"), expected);
}

TEST(Report, HundredTwentyEightChannelRadioListsEightModes) {
  Personality p;
  p.set_band_index(1);
  p.set_model_index(2);
  p.set_option_select(2);
  // One value for each mode, printed as stored and not held to the sixteen channels of a mode: 0
  // comes out as 00 and 255 with three digits.
  const std::uint8_t mode_channels[] = {1, 2, 3, 16, 0, 9, 12, 255};
  for (int mode = 1; mode <= 8; ++mode)
    p.set_mode_channel(mode, mode_channels[mode - 1]);
  p.set_scan_hang_ms(2000);  // not shown: scanning is off
  p.set_tone(1, 0, 1000.0);  // not shown: no tone tables for this model
  // Record 16 is the last of mode 1 and record 17 the first of mode 2, so a slip in the sum (mode
  // - 1) * 16 + channel would put these rows in the wrong place.
  set_channel(p, 1, 151.625, 151.625, 0x83E8, 0x83E8, 0);
  // 0x2000 is the step bit alone. The kind is still none, so both codes print as "-".
  set_channel(p, 16, 154.4875, 154.4875, 0x2000, 0x2000, 0x08);
  set_channel(p, 17, 153.74, 153.74, 0x5013, 0xC013, 0x08);         // mode 2, channel 1
  // 0xFC sets Seqcall and the four decode letters besides CCT, but the short listing has a column
  // for CCT only. The record number is 7 * 16 + 16.
  set_channel(p, 128, 173.99375, 173.99375, 0xA29E, 0xE030, 0xFC);  // mode 8, channel 16

  // Stops after the "Channel Data" line, since the mode headings and column titles repeat and are
  // added in the loop.
  const std::string header =
      "\n"
      "Personality: vhf128.pers      VHF 150 - 174      128 Channel Radio\n"
      "\n"
      "Radio Text\n"
      "\n"
      "Radio Options\n"
      "   Carrier Control Timer:     0.0 mins\n"
      "   Hang After Ptt Release:    No\n"
      "   Scan For Squelchsentry:    No\n"
      "   On Hook Tx Channel:        Sel Ch\n"
      "   Option Select:             Fixed\n"
      "\n"
      "   Modes       1    2    3    4    5    6    7    8\n"
      "   Channels    01   02   03   16   00   09   12   255\n"
      "\n"
      "Channel Data\n";
  const std::string block_header =
      "      Tx        Rx        Tx     Rx    Tx  Rx\n"
      "   Ch Freq      Freq      S.Q.   S.Q.  STE STE CCT\n";
  std::string expected = header;
  // Modes follow each other with no blank line between them. The four channels set above have rows
  // of their own; the other 124 must be the empty row, so a channel printed in a second place
  // fails too.
  for (int mode = 1; mode <= 8; ++mode) {
    expected += "Mode " + std::to_string(mode) + "\n" + block_header;
    for (int channel = 1; channel <= 16; ++channel) {
      if (mode == 1 && channel == 1) {
        expected += "    1 151.62500 151.62500 100.0  100.0 -   -   -  \n";
      } else if (mode == 1 && channel == 16) {
        expected += "   16 154.48750 154.48750 -      -     -   -   On \n";
      } else if (mode == 2 && channel == 1) {
        expected += "    1 153.74000 153.74000 023    I47   On  -   On \n";
      } else if (mode == 8 && channel == 16) {
        expected += "   16 173.99375 173.99375 67.00  I754  -   -   On \n";
      } else {
        expected += empty_short_line(channel);
      }
    }
  }
  // The last row already ends with its line break here, so two more are left for the blank lines.
  expected += "\n\n  * * * End of Data * * *\f";
  EXPECT_EQ(render_report(p, "vhf128.pers"), expected);
}

TEST(Report, FourChannelRadioHasNoToneTablesAndShortColumns) {
  Personality p;
  p.set_options(0x3F);  // options are not shown for this model
  // Two half minutes, printed as 1.0: the timer is the one line this model's options section has.
  p.set_carrier_control_timer(2);
  p.set_band_index(4);
  p.set_model_index(3);
  // The option select, the mode channel and the tone below are stored, but this model's report
  // leaves them out.
  p.set_option_select(2);
  p.set_mode_channel(1, 3);
  p.set_tone(1, 0, 1000.0);
  p.set_last_used("12:1:103");
  p.set_software_id('Z', '9');
  set_channel(p, 1, 470.0125, 475.0125, 0xA3E8, 0xA3E8, 0x08);
  // Both words hold 19, and only the Tx word has the STE bit (0x5013 against 0x4013), so "On" must
  // appear under Tx alone. Channel 3 is skipped, to leave an empty row between filled ones.
  set_channel(p, 2, 480.5, 480.5, 0x5013, 0x4013, 0);
  // The Tx word 0 prints as "-". Of the flags, all set in 0xFF, only CCT reaches the short
  // listing.
  set_channel(p, 4, 511.99375, 500.0, 0, 0xF0F3, 0xFF);   // inverted 243 with step and STE
  set_channel(p, 5, 490.0, 490.0, 0x83E8, 0x83E8, 0x08);  // beyond the model's channels
  const std::string expected =
      "\n"
      "Personality: four.pers      UHF 470 - 512        4 Channel Radio\n"
      "Last used:     12:1:103           Software: Z9\n"
      "\n"
      "Radio Text\n"
      "\n"
      "Radio Options\n"
      "   Carrier Control Timer:     1.0 mins\n"
      "\n"
      "Channel Data\n"
      "      Tx        Rx        Tx     Rx    Tx  Rx\n"
      "   Ch Freq      Freq      S.Q.   S.Q.  STE STE CCT\n"
      "    1 470.01250 475.01250 100.0  100.0 -   -   On \n"
      "    2 480.50000 480.50000 023    023   On  -   -  \n"
      "    3 0.00000   0.00000   -      -     -   -   -  \n"
      "    4 511.99375 500.00000 -      I466  -   On  On \n"
      "\n"
      "\n"
      "  * * * End of Data * * *\f";
  EXPECT_EQ(render_report(p, "four.pers"), expected);
}

// Option select 7 leaves the label alone; radio text lines 2 and 5 print one after the other;
// a first byte of 0 hides a text line and the last-used line (and with it the Software text);
// the hang time is not shown while scanning is off.
TEST(Report, OptionSelectSevenAndRadioTextWithGaps) {
  Personality p;
  // Bit 0 is the hang option and bit 5 the JX format of table 3. The scan bit, 0x02, is clear, so
  // the 1500 ms set below get no line.
  p.set_options(0x21);
  p.set_band_index(2);
  p.set_model_index(1);
  // The Fixed branch is not taken either, so no channel line follows the label.
  p.set_option_select(7);
  p.set_scan_hang_ms(1500);
  // The last-used field starts at byte 136, which stays 0, so the text is empty although later
  // bytes are filled. The software id set next is stored but goes unprinted with it.
  std::memcpy(&p.bytes()[137], ":1:87", 5);  // after a first byte of 0
  p.set_software_id('X', 'Y');
  std::memcpy(&p.bytes()[151], "hidden", 6);  // line 1 after a first byte of 0
  p.set_radio_text(2, "Line two");
  p.set_radio_text(5, "Line five");
  // The blanks after "Option Select:" are part of the label and stay when no value follows.
  std::string expected =
      "\n"
      "Personality: gaps.pers      UHF 403 - 440       16 Channel Radio\n"
      "\n"
      "Radio Text\n"
      "   Line two\n"
      "   Line five\n"
      "\n"
      "Radio Options\n"
      "   Carrier Control Timer:     0.0 mins\n"
      "   Hang After Ptt Release:    Yes\n"
      "   Scan For Squelchsentry:    No\n"
      "   On Hook Tx Channel:        Sel Ch\n"
      "   Option Select:             \n"
      "\n"
      "Tone Tables         1             2            3\n"
      "   JX Format        No            No          Yes\n"
      "   Tones A         0.0           0.0          0.0\n"
      "   Tones B         0.0           0.0          0.0\n"
      "   Tones C         0.0           0.0          0.0\n"
      "   Tones D         0.0           0.0          0.0\n"
      "\n"
      "Channel Data\n"
      "      Tx        Rx        Tx     Rx    Tx  Rx   Tone\n"
      "   Ch Freq      Freq      S.Q.   S.Q.  STE STE  Table Decode CCT  Seqcall\n";
  // No channel is set in this test, so the sixteen rows are the empty one with its number.
  for (int channel = 1; channel <= 16; ++channel)
    expected += empty_long_line(channel);
  expected += "\n\n  * * * End of Data * * *\f";
  EXPECT_EQ(render_report(p, "gaps.pers"), expected);
}

// A band code above 4 and a model code above 3 have no names of their own; such a model gets
// the full options, the tone tables and one mode of 4 channels in the long listing.
TEST(Report, CodesOutsideTheTables) {
  Personality p;
  // The name is then made from the code itself, in decimal, without the padding that named models
  // have.
  p.set_band_index(5);
  p.set_model_index(7);
  // With a single mode, select 2 gives the one line "Channel 4" and no table of modes.
  p.set_option_select(2);
  p.set_mode_channel(1, 4);
  // Channel 4 is the last that this shape lists; flags 0x01 put it on tone table 1.
  set_channel(p, 4, 150.005, 150.005, 0x83E8, 0, 0x01);
  // One past the last listed channel: its 151.0 would show up as a fifth row if the shape had more
  // channels.
  set_channel(p, 5, 151.0, 151.0, 0, 0, 0);
  const std::string expected =
      "\n"
      "Personality: codes.pers      Band code 5      Model code 7\n"
      "\n"
      "Radio Text\n"
      "\n"
      "Radio Options\n"
      "   Carrier Control Timer:     0.0 mins\n"
      "   Hang After Ptt Release:    No\n"
      "   Scan For Squelchsentry:    No\n"
      "   On Hook Tx Channel:        Sel Ch\n"
      "   Option Select:             Fixed\n"
      "   Channel 4\n"
      "\n"
      "Tone Tables         1             2            3\n"
      "   JX Format        No            No           No\n"
      "   Tones A         0.0           0.0          0.0\n"
      "   Tones B         0.0           0.0          0.0\n"
      "   Tones C         0.0           0.0          0.0\n"
      "   Tones D         0.0           0.0          0.0\n"
      "\n"
      "Channel Data\n"
      "      Tx        Rx        Tx     Rx    Tx  Rx   Tone\n"
      "   Ch Freq      Freq      S.Q.   S.Q.  STE STE  Table Decode CCT  Seqcall\n"
      "    1 0.00000   0.00000   -      -     -   -      0          -       -\n"
      "    2 0.00000   0.00000   -      -     -   -      0          -       -\n"
      "    3 0.00000   0.00000   -      -     -   -      0          -       -\n"
      "    4 150.00500 150.00500 100.0  -     -   -      1          -       -\n"
      "\n"
      "\n"
      "  * * * End of Data * * *\f";
  EXPECT_EQ(render_report(p, "codes.pers"), expected);
}

// One row of the options table. The rows are filled by position, so the order of the fields here
// is the order of the values in every row, and a constant too large for its field does not
// compile.
struct OptionsCase {
  const char* name;
  std::uint8_t model;
  std::uint16_t options;
  std::uint8_t option_select;
  std::uint16_t scan_hang_ms;
  std::uint8_t timer;
  const char* expected;
};

TEST(Report, RadioOptionsSection) {
  // The numbers include the limits of their fields: timer 255 gives 127.5 minutes, and hang time
  // 65535 ms is 65.535 s, printed as 65.5. The section is called directly, so each text ends with
  // its single closing break.
  const OptionsCase cases[] = {
      {"two-channel radio shows the timer alone", 0, 0x3F, 2, 1500, 3,
       "\nRadio Options"
       "\n   Carrier Control Timer:     1.5 mins\n"},
      {"select 0 is front programmable", 1, 0, 0, 0, 0,
       "\nRadio Options"
       "\n   Carrier Control Timer:     0.0 mins"
       "\n   Hang After Ptt Release:    No"
       "\n   Scan For Squelchsentry:    No"
       "\n   On Hook Tx Channel:        Sel Ch"
       "\n   Option Select:             Front Programmable\n"},
      {"select 1 means the same as 0", 1, 0, 1, 0, 0,
       "\nRadio Options"
       "\n   Carrier Control Timer:     0.0 mins"
       "\n   Hang After Ptt Release:    No"
       "\n   Scan For Squelchsentry:    No"
       "\n   On Hook Tx Channel:        Sel Ch"
       "\n   Option Select:             Front Programmable\n"},
      {"select 3, hang time 0 shows as 0.0", 1, 0x02, 3, 0, 255,
       "\nRadio Options"
       "\n   Carrier Control Timer:     127.5 mins"
       "\n   Hang After Ptt Release:    No"
       "\n   Scan For Squelchsentry:    Yes"
       "\n   Scan Hang Time:            0.0 secs"
       "\n   On Hook Tx Channel:        Sel Ch"
       "\n   Option Select:             Selected Channel\n"},
      {"128 channels, select 3: no mode table; hang time in seconds", 2, 0x07, 3, 65535, 0,
       "\nRadio Options"
       "\n   Carrier Control Timer:     0.0 mins"
       "\n   Hang After Ptt Release:    Yes"
       "\n   Scan For Squelchsentry:    Yes"
       "\n   Scan Hang Time:            65.5 secs"
       "\n   On Hook Tx Channel:        Rec Ch"
       "\n   Option Select:             Selected Channel\n"},
      {"hang time of 150 ms is the double 0.15, just below the half", 1, 0x02, 0, 150, 1,
       "\nRadio Options"
       "\n   Carrier Control Timer:     0.5 mins"
       "\n   Hang After Ptt Release:    No"
       "\n   Scan For Squelchsentry:    Yes"
       "\n   Scan Hang Time:            0.1 secs"
       "\n   On Hook Tx Channel:        Sel Ch"
       "\n   Option Select:             Front Programmable\n"},
  };
  for (const auto& c : cases) {
    // A fresh record for each case, so that no option carries over from the one before.
    Personality p;
    p.set_model_index(c.model);
    p.set_options(c.options);
    p.set_option_select(c.option_select);
    p.set_scan_hang_ms(c.scan_hang_ms);
    p.set_carrier_control_timer(c.timer);
    std::string out;
    print_radio_options(out, p);
    // The name tells which row failed; EXPECT_EQ lets the loop go on, so one run shows every
    // failing row.
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(Report, BandAndModelNames) {
  // Each named band, then the first code past them and the largest that a byte can hold.
  const std::pair<std::uint8_t, const char*> bands[] = {
      {0, "VHF 136 - 153"}, {1, "VHF 150 - 174"}, {2, "UHF 403 - 440"},   {3, "UHF 440 - 470"},
      {4, "UHF 470 - 512"}, {5, "Band code 5"},   {255, "Band code 255"},
  };
  // The code is a one-byte integer, which a stream would write as a character; the cast makes a
  // failure show its number.
  for (const auto& [code, name] : bands)
    EXPECT_EQ(band_name(code), name) << int(code);
  // The channel counts are set right in three places, so "Channel Radio" starts at the same column
  // for each named model.
  const std::pair<std::uint8_t, const char*> models[] = {
      {0, "  2 Channel Radio"}, {1, " 16 Channel Radio"}, {2, "128 Channel Radio"},
      {3, "  4 Channel Radio"}, {4, "Model code 4"},      {255, "Model code 255"},
  };
  for (const auto& [code, name] : models)
    EXPECT_EQ(model_name(code), name) << int(code);
}

TEST(Report, WrongLengthMessagesNameTheFileAsTyped) {
  // The path and the blank in it are kept. Both lines carry the name, and the text stops right
  // after the second one with no line break.
  EXPECT_EQ(render_invalid_personality("../data/radio 7.pers"),
            "\n***  Invalid Personality  *** ../data/radio 7.pers"
            "\n***  File is not a correct Personality  *** ../data/radio 7.pers");
  // A file name is text, never a format.
  EXPECT_EQ(render_invalid_personality("%s%n.pers"),
            "\n***  Invalid Personality  *** %s%n.pers"
            "\n***  File is not a correct Personality  *** %s%n.pers");
}

// The name takes another way here, through print_header, and its %d must come out unchanged.
TEST(Report, FileNameIsPrintedAsTextInTheHeader) {
  Personality p;
  p.set_model_index(3);
  const std::string first_lines =
      "\nPersonality: 100%d.pers      VHF 136 - 153        4 Channel Radio\n";
  // Compares only as much of the report as the expected opening covers; the sections after it have
  // their own tests.
  EXPECT_EQ(render_report(p, "100%d.pers").substr(0, first_lines.size()), first_lines);
}

}  // namespace
}  // namespace radioprog
