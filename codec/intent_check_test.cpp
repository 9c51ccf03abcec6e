/*
 * Pins down what check_intent reports for a personality, word for word, and what the helpers
 * declared beside it answer. Most tests build a small personality, often through one_channel, and
 * hand a table of named cases to expect_cases, which compares the whole list of messages, so a
 * missing, extra or reordered finding fails as surely as a changed word. Others loop over
 * band_table to try the edges and raster steps of the named bands, or compare single results of
 * radio_frequency, outside_every_band and refuses_load. The personalities are built afresh inside
 * each test, so the tests share constants and helpers but no changing state.
 */
#include "codec/intent_check.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "codec/loadable_check.hpp"
#include "format/bands.hpp"

namespace radioprog {
namespace {

using Lines = std::vector<std::string>;

// Stands for a frequency that is not a finite number, which check_loadable refuses and
// check_intent must therefore pass over.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// The default word carries no squelch code and leaves the step bit off, so a half that uses it is
// judged on the 5 kHz step.
constexpr SquelchWord none;
constexpr SquelchWord fine = SquelchWord().with_step_6k25(true);  // the 6.25 kHz step

// A 16-channel radio of `band` with channel 1 set as given; every other channel unused.
Personality one_channel(std::uint8_t band, double tx, double rx, SquelchWord tx_squelch = none,
                        SquelchWord rx_squelch = none, ChannelFlags flags = {}) {
  Personality p;
  p.set_model_index(1);
  p.set_band_index(band);
  // The record is a handle into the personality, not a copy: what the setters below write has to
  // be in p when it is returned.
  const ChannelRecord c = p.channel(1);
  c.set_tx_freq(tx);
  c.set_rx_freq(rx);
  c.set_tx_squelch(tx_squelch);
  c.set_rx_squelch(rx_squelch);
  c.set_channel_flags(flags);
  return p;
}

// Reduces the findings to their text and keeps check_intent's order, so an expected list also
// fixes that order: the transmit half before the receive half, and off the raster before outside
// the band.
Lines messages(const Personality& p) {
  Lines lines;
  for (const auto& f : check_intent(p))
    lines.push_back(f.message);
  return lines;
}

// One row of a table. The personality is held by value, so one that is built in several steps must
// be complete before the table is written. An empty expected list demands that there be no finding
// at all.
struct Case {
  const char* name;
  Personality personality;
  Lines expected;
};

// EXPECT rather than ASSERT lets the remaining rows run after a failure, and the row's name tells
// which one failed.
void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(messages(c.personality), c.expected) << c.name;
}

TEST(IntentCheck, FrequenciesOffTheirRaster) {
  // The last two rows sit 0.4 Hz either side of 465.0125. Below it the radio falls a whole step to
  // 465.0000, which is a finding although the file's value is so close; above it the radio uses
  // 465.0125, less than half a hertz away, which counts as the same frequency.
  expect_cases({
      {"UHF 440 - 470, 465.0125 MHz on the 5 kHz step",
       one_channel(3, 465.0125, 0.0),
       {"channel 1 tx 465.0125 MHz is not on the 10 kHz raster this UHF radio uses for a 5 kHz "
        "step; the radio would use 465.0100 (nearest: 465.010 or 465.020, or set the 6.25 kHz "
        "step)"}},
      {"the same with the 6.25 kHz step", one_channel(3, 465.0125, 0.0, fine), {}},
      {"VHF, 6.25 kHz frequency on the 5 kHz step",
       one_channel(1, 150.00625, 0.0),
       {"channel 1 tx 150.00625 MHz is not on the 5 kHz raster; the radio would use 150.0050 MHz "
        "(set the 6.25 kHz step, or a frequency on the 5 kHz raster)"}},
      {"VHF, 5 kHz frequency on the 6.25 kHz step",
       one_channel(1, 0.0, 150.005, none, fine),
       {"channel 1 rx 150.0050 MHz is not on the 6.25 kHz raster; the radio would use 150.0000 "
        "MHz (set the 5 kHz step, or a frequency on the 6.25 kHz raster)"}},
      {"on neither raster: no step to suggest (receive half, moved by 45 MHz)",
       one_channel(0, 0.0, 136.0025),
       {"channel 1 rx 136.0025 MHz is not on the 5 kHz raster; the radio would use 136.0000 MHz "
        "(set a frequency on the 5 kHz raster)"}},
      {"UHF counts twice the step: 465.005 is on the 5 kHz raster but off the 10 kHz one",
       one_channel(3, 465.005, 0.0),
       {"channel 1 tx 465.0050 MHz is not on the 10 kHz raster this UHF radio uses for a 5 kHz "
        "step; the radio would use 465.0000 (nearest: 465.000 or 465.010)"}},
      {"465.025 is off the 10 kHz raster and on the 12.5 kHz one",
       one_channel(3, 465.025, 0.0),
       {"channel 1 tx 465.0250 MHz is not on the 10 kHz raster this UHF radio uses for a 5 kHz "
        "step; the radio would use 465.0200 (nearest: 465.020 or 465.030, or set the 6.25 kHz "
        "step)"}},
      {"UHF receive on the 6.25 kHz step, off the 12.5 kHz ones",
       one_channel(3, 0.0, 460.00625, none, fine),
       {"channel 1 rx 460.00625 MHz is not on the 12.5 kHz raster this UHF radio uses for a "
        "6.25 kHz step; the radio would use 460.0000 (nearest: 460.000 or 460.0125)"}},
      {"a hair below the raster takes the step below",
       one_channel(3, 465.0124996, 0.0, fine),
       {"channel 1 tx 465.0124996 MHz is not on the 12.5 kHz raster this UHF radio uses for a "
        "6.25 kHz step; the radio would use 465.0000 (nearest: 465.000 or 465.0125)"}},
      {"less than half a hertz above it is the same frequency",
       one_channel(3, 465.0125004, 0.0, fine),
       {}},
  });
}

// The band check judges the frequency the radio would use, not the one in the file, and works
// apart from the raster check. So 150.0025 in a UHF band gives two lines, while 470.005 gives just
// the raster line because the radio drops to 470.0000, the edge itself. When the radio would end
// up with no frequency, as for 30 MHz, there is one line and no raster finding beside it.
TEST(IntentCheck, FrequenciesOutsideTheirBand) {
  // The near misses use the smallest move the raster allows: 5 kHz in VHF (135.995, 174.005) and
  // 10 kHz in UHF (402.99, 512.01). These values are on their raster, so the band line stands
  // alone.
  expect_cases({
      {"the issue's file: 150 MHz transmit, 999 MHz receive in UHF 440 - 470",
       one_channel(3, 150.0, 999.0),
       {"channel 1 tx 150.0000 MHz is outside the band UHF 440 - 470; the load would set the "
        "radio to 150.0000 MHz, outside the band it is built for",
        "channel 1 rx 999.0000 MHz is outside the band UHF 440 - 470; the load would set the "
        "radio to 999.0000 MHz, outside the band it is built for"}},
      {"VHF 136 - 153, one step below",
       one_channel(0, 135.995, 0.0),
       {"channel 1 tx 135.9950 MHz is outside the band VHF 136 - 153; the load would set the "
        "radio to 135.9950 MHz, outside the band it is built for"}},
      {"VHF 150 - 174, one step above (receive)",
       one_channel(1, 0.0, 174.005),
       {"channel 1 rx 174.0050 MHz is outside the band VHF 150 - 174; the load would set the "
        "radio to 174.0050 MHz, outside the band it is built for"}},
      {"UHF 403 - 440, one step below",
       one_channel(2, 402.99, 0.0),
       {"channel 1 tx 402.9900 MHz is outside the band UHF 403 - 440; the load would set the "
        "radio to 402.9900 MHz, outside the band it is built for"}},
      {"UHF 470 - 512, one step above",
       one_channel(4, 0.0, 512.01),
       {"channel 1 rx 512.0100 MHz is outside the band UHF 470 - 512; the load would set the "
        "radio to 512.0100 MHz, outside the band it is built for"}},
      {"above 851 MHz the load sets the high transmit flag, as it always has",
       one_channel(4, 900.0, 0.0),
       {"channel 1 tx 900.0000 MHz is outside the band UHF 470 - 512; the load would set the "
        "radio to 900.0000 MHz, outside the band it is built for, with its flag for transmit "
        "frequencies above 851 MHz"}},
      {"too low for any divisor: no frequency in the radio",
       one_channel(1, 30.0, 0.0),
       {"channel 1 tx 30.0000 MHz is outside the band VHF 150 - 174; the radio would have no tx "
        "frequency"}},
      {"off the raster and outside the band: both",
       one_channel(3, 150.0025, 0.0),
       {"channel 1 tx 150.0025 MHz is not on the 10 kHz raster this UHF radio uses for a 5 kHz "
        "step; the radio would use 150.0000 (nearest: 150.000 or 150.010)",
        "channel 1 tx 150.0025 MHz is outside the band UHF 440 - 470; the load would set the "
        "radio to 150.0000 MHz, outside the band it is built for"}},
      {"the radio uses 470.0000 for 470.0000004: inside, the edge belongs to the band",
       one_channel(3, 470.0000004, 0.0),
       {}},
      {"470.005 is off the 10 kHz steps but the radio uses 470.0000, inside",
       one_channel(3, 470.005, 0.0),
       {"channel 1 tx 470.0050 MHz is not on the 10 kHz raster this UHF radio uses for a 5 kHz "
        "step; the radio would use 470.0000 (nearest: 470.000 or 470.010)"}},
      {"a value whose fixed form is long is named in its exponent form",
       one_channel(3, 1e-63, 0.0),
       {"channel 1 tx 1e-63 MHz is outside the band UHF 440 - 470; the radio would have no tx "
        "frequency"}},
      {"band 5 has no range: any frequency its divisor holds", one_channel(5, 300.0, 620.0), {}},
      {"band 5 is counted on the step itself (no UHF doubling)",
       one_channel(5, 300.0025, 0.0),
       {"channel 1 tx 300.0025 MHz is not on the 5 kHz raster; the radio would use 300.0000 MHz "
        "(set a frequency on the 5 kHz raster)"}},
      {"band 5, receive too low for a divisor",
       one_channel(5, 0.0, 30.0),
       {"channel 1 rx 30.0000 MHz is below the lowest frequency the radio's synthesizer counts; "
        "the radio would have no rx frequency"}},
  });
}

// The band judges the frequency the radio would use, edges included: 1 Hz below the lowest edge
// the radio is a step below the band; 1 Hz above the highest edge it is on the edge.
TEST(IntentCheck, EveryBandsEdgesPlusAndMinusOneHertz) {
  constexpr double one_hertz_mhz = 1e-6;
  // One offset from one edge. The flag outside tells whether the radio's own frequency, after it
  // has dropped to its raster, leaves the band.
  struct Edge {
    const char* name;
    bool highest;
    double offset_mhz;
    bool outside;
  };
  // For UHF 440 - 470 on the 5 kHz step, 439.999999 drops to 439.99 and is outside, 469.999999
  // drops to 469.99 and is inside, and 470.000001 drops to 470.00, which still belongs to the
  // band.
  constexpr Edge edges[] = {
      {"1 Hz below the lowest edge", false, -one_hertz_mhz, true},
      {"the lowest edge", false, 0.0, false},
      {"1 Hz above the lowest edge", false, one_hertz_mhz, false},
      {"1 Hz below the highest edge", true, -one_hertz_mhz, false},
      {"the highest edge", true, 0.0, false},
      {"1 Hz above the highest edge", true, one_hertz_mhz, false},
  };
  for (const BandFacts& band : band_table) {
    // Band 5 has neither name nor range, so it has no edges to try.
    if (band.name == nullptr) continue;
    for (const Edge& edge : edges) {
      const double f = (edge.highest ? band.highest_mhz : band.lowest_mhz) + edge.offset_mhz;
      for (const Direction d : {Direction::tx, Direction::rx}) {
        // The other half stays at 0.0, which asks for nothing, so any finding comes from the half
        // under test.
        const Personality p = d == Direction::tx ? one_channel(band.band_index, f, 0.0)
                                                 : one_channel(band.band_index, 0.0, f);
        int outside = 0;
        for (const auto& finding : check_intent(p)) {
          // Values 1 Hz off an edge are also off the raster and may bring an off_raster finding,
          // which is not what this test counts.
          if (finding.kind != FindingKind::out_of_band) continue;
          ++outside;
          // The rows expected to be outside all lie at the lowest edge, so the radio's frequency
          // must be below the band. The optional can be dereferenced because a half that has a
          // finding was not refused by check_loadable.
          EXPECT_LT(*radio_frequency(p, 1, d), band.lowest_mhz) << finding.message;
        }
        EXPECT_EQ(outside, edge.outside ? 1 : 0)
            << band.name << ", " << edge.name << ", " << direction_key(d);
      }
    }
  }
}

// A value no radio can take, whatever its band: perstool import refuses it.
TEST(IntentCheck, AFrequencyOutsideEveryBand) {
  EXPECT_EQ(every_band_text(), "136 - 174 and 403 - 512 MHz");
  // The band in a row settles how the frequency is encoded, not which range it is held against.
  // 174.002 in a VHF band drops to 174.000 and is inside, whereas 402.995 in a UHF band drops by
  // the 10 kHz raster to 402.990 and is below all the UHF ranges.
  const struct {
    const char* name;
    std::uint8_t band;
    double mhz;
    bool outside;
  } cases[] = {
      {"a typo for 465.0125", 3, 4650.125, true},
      {"inside its own band", 3, 465.0125, false},
      {"another band's frequency: some radio takes it", 3, 150.0, false},
      {"between the VHF and the UHF bands", 3, 300.0, true},
      {"the radio uses 174.000 for 174.002", 1, 174.002, false},
      {"one step above every VHF band", 1, 174.005, true},
      {"the radio uses 402.990 for 402.995", 2, 402.995, true},
      {"the highest edge of all", 4, 512.0, false},
      {"too low for any divisor", 1, 30.0, true},
      {"none asked for", 3, 0.0, false},
      {"band 5 has no range: what it can have it takes", 5, 300.0, false},
      {"band 5 cannot take what its divisor cannot hold", 5, 4650.125, true},
  };
  for (const auto& c : cases) {
    // Both halves must give the same answer, although the receive half is encoded with an offset
    // and the transmit half is not.
    for (const Direction d : {Direction::tx, Direction::rx}) {
      const Personality p =
          d == Direction::tx ? one_channel(c.band, c.mhz, 0.0) : one_channel(c.band, 0.0, c.mhz);
      EXPECT_EQ(outside_every_band(p, 1, d), c.outside) << c.name << ", " << direction_key(d);
    }
  }
}

// Out of band is refused unless allowed; any other finding only by a strict load.
TEST(IntentCheck, WhatRefusesALoad) {
  // The rows that set both switches show that they do not affect each other: strict does not bring
  // back the refusal that allow_out_of_band lifts, and allow_out_of_band does not excuse another
  // kind of finding under strict.
  const struct {
    FindingKind kind;
    IntentPolicy policy;
    bool refused;
  } cases[] = {
      {FindingKind::out_of_band, {}, true},
      {FindingKind::out_of_band, {.allow_out_of_band = true}, false},
      {FindingKind::out_of_band, {.strict = true, .allow_out_of_band = true}, false},
      {FindingKind::off_raster, {}, false},
      {FindingKind::off_raster, {.strict = true}, true},
      {FindingKind::off_raster, {.allow_out_of_band = true}, false},
      {FindingKind::not_carried, {}, false},
      {FindingKind::not_carried, {.strict = true, .allow_out_of_band = true}, true},
  };
  for (const auto& c : cases) {
    // The rest of the finding keeps its defaults, so the verdict has to follow from the kind and
    // the policy alone.
    IntentFinding f;
    f.kind = c.kind;
    EXPECT_EQ(refuses_load(f, c.policy), c.refused)
        << static_cast<int>(c.kind) << " strict " << c.policy.strict << " allow "
        << c.policy.allow_out_of_band;
  }
}

// Every band's own edges, and a frequency on every raster step across the band (both steps,
// both halves), are no findings: the comparison with what the builder encodes must not see
// rounding as a difference.
TEST(IntentCheck, EveryFrequencyOnItsRasterInsideItsBandIsNoFinding) {
  // The fixed seed makes the draws the same on each run, so a failure can be repeated.
  std::mt19937_64 engine(11);
  for (const BandFacts& band : band_table) {
    if (band.name == nullptr) continue;
    for (const bool step_6k25 : {false, true}) {
      // The multiplier turns the squelch word's step into the raster the band really counts, for
      // example 0.00625 times 2 is 12.5 kHz in UHF.
      const double raster_mhz = (step_6k25 ? 0.00625 : 0.005) * band.encoding_multiplier;
      const SquelchWord word = SquelchWord().with_step_6k25(step_6k25);
      // The cast cuts off the fraction, so a quotient that rounding leaves just under a whole
      // number loses the last step. The highest edge is still covered, because channel 1 receives
      // on it.
      const auto steps = static_cast<long>((band.highest_mhz - band.lowest_mhz) / raster_mhz);
      Personality p = one_channel(band.band_index, band.lowest_mhz, band.highest_mhz, word, word);
      EXPECT_EQ(messages(p), Lines{}) << band.name << " edges";
      for (int record = 2; record <= 16; ++record) {
        for (int n = 0; n < 50; ++n) {
          // The modulus is steps + 1, so k runs from 0 to steps with both ends possible: 0 to 3000
          // for 440 to 470 MHz at 10 kHz.
          const auto k = static_cast<long>(engine() % static_cast<unsigned long>(steps + 1));
          const double f = band.lowest_mhz + static_cast<double>(k) * raster_mhz;
          p.channel(record).set_tx_freq(f);
          p.channel(record).set_rx_freq(f);
          // The word must go in along with the frequency: a fresh record is on the 5 kHz step, and
          // a 12.5 kHz frequency such as 440.0125 would then be reported as off its raster.
          p.channel(record).set_tx_squelch(word);
          p.channel(record).set_rx_squelch(word);
          // ASSERT ends the test at the first bad frequency instead of repeating the failure for
          // hundreds of draws. The records filled earlier are still in p and are checked again
          // each time.
          ASSERT_EQ(messages(p), Lines{}) << band.name << " " << f << " MHz";
        }
      }
    }
  }
}

// Tone table, Seqcall decode and the decode letters depend on one another, so the rows leave out
// one partner at a time. Where one letter is lost the others must survive: "QG" becomes "Q" and
// "SI" becomes "I".
TEST(IntentCheck, CodesAndFlagsTheRadioDoesNotCarryAsWritten) {
  const ChannelFlags seqcall_1 = ChannelFlags().with_tone_table_number(1).with_seqcall_decode(true);
  Personality jx = one_channel(1, 150.0, 155.0, none, none, seqcall_1.with_decode_s(true));
  // JX format belongs to the tone table, not to the channel, so it is set on the personality, for
  // the same table 1 that the channel's flags name.
  jx.set_jx_format(1, true);
  Personality modes;  // the 128-channel radio: mode 2 channel 3 is record 19
  modes.set_model_index(2);
  modes.set_band_index(1);
  // With 16 channels to a mode, record 19 is (2 - 1) * 16 + 3. 150.0025 MHz lies half a step off
  // the 5 kHz raster, which gives the finding whose place is to be read.
  modes.channel(19).set_tx_freq(150.0025);
  Personality select = one_channel(1, 150.0, 155.0);
  select.set_option_select(7);
  expect_cases({
      {"a tone of value 0 is no squelch code",
       one_channel(1, 150.0, 155.0, SquelchWord().with_kind(SquelchKind::tone)),
       {"channel 1 tx_squelch is a tone with the value 0; the radio would have no squelch code "
        "(give its value, or none)"}},
      {"a tone table without Seqcall decode",
       one_channel(1, 150.0, 155.0, none, none, ChannelFlags().with_tone_table_number(2)),
       {"channel 1 tone_table 2 does not reach the radio without Seqcall decode; the radio would "
        "use no tone table (set seqcall, or tone_table 0)"}},
      {"Seqcall decode without a tone table",
       one_channel(1, 150.0, 155.0, none, none, ChannelFlags().with_seqcall_decode(true)),
       {"channel 1 seqcall is on without a tone table; the radio would not decode Seqcall (set a "
        "tone_table, or seqcall off)"}},
      {"decode G without a tone table",
       one_channel(1, 150.0, 155.0, none, none,
                   ChannelFlags().with_decode_q(true).with_decode_g(true)),
       {"channel 1 decode \"QG\" is not carried as written; the radio would decode \"Q\" (G needs "
        "a tone table with Seqcall decode)"}},
      {"decode S with a tone table not in JX format",
       one_channel(1, 150.0, 155.0, none, none, seqcall_1.with_decode_s(true).with_decode_i(true)),
       {"channel 1 decode \"SI\" is not carried as written; the radio would decode \"I\" (S needs "
        "a tone table in JX format with Seqcall decode)"}},
      {"decode S with a JX tone table is carried", jx, {}},
      {"every flag the radio carries",
       one_channel(1, 150.0, 155.0, SquelchWord(0x5013), SquelchWord(0xA3E8),
                   seqcall_1.with_decode_g(true).with_decode_q(true).with_channel_cct(true)),
       {}},
      {"an option select code the radio does not have",
       select,
       {"options option_select 7 is no option select code (0 to 3); the radio would be front "
        "programmable"}},
      {"the 128-channel radio names mode and channel",
       modes,
       {"mode 2 channel 3 tx 150.0025 MHz is not on the 5 kHz raster; the radio would use "
        "150.0000 MHz (set a frequency on the 5 kHz raster)"}},
  });
}

TEST(IntentCheck, UnusedHalvesAndWhatTheLoadableCheckRefusesAreNoFindings) {
  // On a half that is in use this word gives a finding, so the rows below show that it is the
  // missing frequency that silences it.
  const SquelchWord zero_tone = SquelchWord().with_kind(SquelchKind::tone);
  Personality refused = one_channel(3, 1400.0, nan);
  // Makes sure that both halves really are refused, or the row would prove nothing: a 17-bit
  // divisor ends at 131071, while 1400 MHz is 140000 steps of 10 kHz, and the receive half is not
  // a number.
  ASSERT_EQ(check_loadable(refused).size(), 2u);
  Personality above_model = one_channel(3, 465.0, 460.0);
  // In this UHF band the value would be both off the raster and out of band if the record were
  // looked at.
  above_model.channel(17).set_tx_freq(150.0025);  // beyond the 16 channels
  expect_cases({
      {"unused channel with flags and codes that would not reach the radio",
       one_channel(3, 0.0, 0.0, zero_tone, zero_tone,
                   ChannelFlags().with_tone_table_number(3).with_decode_g(true)),
       {}},
      {"an unused transmit half's squelch is not looked at",
       one_channel(3, 0.0, 460.0, zero_tone),
       {}},
      {"refused by the loadable check, left to it", refused, {}},
      {"records above the model's count", above_model, {}},
  });
}

// The structured finding, for a front end that shows it beside the field.
TEST(IntentCheck, AFindingNamesItsChannelDirectionFieldAndFrequencies) {
  Personality p;
  p.set_model_index(2);
  p.set_band_index(3);
  // Record 35 is (3 - 1) * 16 + 3. On the default 5 kHz step, 460.0125 MHz drops to 460.01.
  p.channel(35).set_rx_freq(460.0125);  // mode 3 channel 3
  const auto findings = check_intent(p);
  // Must hold before findings[0] is taken, as indexing an empty vector is undefined.
  ASSERT_EQ(findings.size(), 1u);
  const IntentFinding& f = findings[0];
  EXPECT_EQ(f.kind, FindingKind::off_raster);
  EXPECT_EQ(f.record, 35);
  EXPECT_EQ(f.mode, 3);
  EXPECT_EQ(f.channel, 3);
  EXPECT_EQ(f.direction, Direction::rx);
  EXPECT_EQ(f.field, "rx");
  EXPECT_EQ(f.place, "mode 3 channel 3 rx");
  EXPECT_EQ(f.file_mhz, 460.0125);
  // The radio's frequency is calculated back from the image, so it is compared within half a
  // hertz, while file_mhz must be the file's value exactly.
  EXPECT_TRUE(same_frequency(f.radio_mhz, 460.01));
  EXPECT_EQ(f.message, f.place + " " + f.detail);
  EXPECT_EQ(radio_frequency(p, 35, Direction::rx), f.radio_mhz);
  // The two empty answers differ: an unused half of a real channel gives 0.0, while record 129,
  // beyond the model's 128 channels, gives no value.
  EXPECT_EQ(radio_frequency(p, 35, Direction::tx), 0.0);
  EXPECT_EQ(radio_frequency(p, 129, Direction::tx), std::nullopt);
}

}  // namespace
}  // namespace radioprog
