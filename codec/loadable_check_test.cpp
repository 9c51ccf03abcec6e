/*
 * Pins down the exact problem texts of check_loadable, then tests its promise against the
 * encoders. The table-driven tests give each Case a fresh 16-channel band 1 personality, let it
 * change a few fields and compare the whole list of problems, so an extra or reordered line fails
 * too. Many values sit right at a limit, one passing and the next refused. The last test feeds in
 * random records and recomputes the divisors and counts of those that pass.
 */
#include "codec/loadable_check.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>

#include "codec/channel_encoding.hpp"
#include "codec/image_builder.hpp"
#include "codec/tone_encoding.hpp"

namespace radioprog {
namespace {

using Problems = std::vector<std::string>;

// Inside this namespace the constant hides the C library's function of the same name.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// An empty `expected` means that the personality must be accepted.
struct Case {
  const char* name;
  std::function<void(Personality&)> setup;  // applied to a 16-channel band 1 personality
  Problems expected;
};

// In band 1 the divisor is the frequency over 0.005 MHz, or 0.00625 MHz with the fine step, and
// receive is moved up by 45 MHz. The expected numbers below rest on this unless a case sets
// another band.
Personality sixteen_channel_band_1() {
  Personality p;
  p.set_model_index(1);
  p.set_band_index(1);
  return p;
}

// The case name goes into the failure message, since all cases of a table share this one
// expectation.
void run(const Case& c) {
  Personality p = sixteen_channel_band_1();
  c.setup(p);
  EXPECT_EQ(check_loadable(p), c.expected) << c.name;
}

// Each code is tried at its largest accepted value and one above it. Unset frequencies and tones
// are zero and raise no problem, so only the code under test can add a line.
TEST(LoadableCheck, RadioWideCodes) {
  const Case cases[] = {
      {"empty 16-channel personality", [](Personality&) {}, {}},
      {"all-zero record", [](Personality& p) { p = Personality(); }, {}},
      {"largest codes in range",
       [](Personality& p) {
         // All three limits are met at once: band 5, model 3 and timer 15.
         p.set_band_index(5);
         p.set_model_index(3);
         p.set_carrier_control_timer(15);
       },
       {}},
      {"band above 5",
       [](Personality& p) { p.set_band_index(6); },
       {"band_index 6 is not a band the radio has (0 to 5)"}},
      {"model above 3",
       [](Personality& p) { p.set_model_index(4); },
       {"model_index 4 is not a model the radio has (0 to 3)"}},
      {"timer above 15",
       [](Personality& p) { p.set_carrier_control_timer(16); },
       {"carrier_control_timer 16 is longer than the radio's 15 half-minutes"}},
      {"option select above 3 is sent as front programmable",
       [](Personality& p) { p.set_option_select(200); },
       {}},
      {"an unknown model has no channels or tones to look at",
       [](Personality& p) {
         // The NaN values would each give a line on a known model. Here only the model line may
         // appear, because there is no channel count and no tone table to go by.
         p.set_model_index(255);
         p.channel(1).set_tx_freq(nan);
         p.set_tone(1, 0, nan);
       },
       {"model_index 255 is not a model the radio has (0 to 3)"}},
  };
  for (const auto& c : cases)
    run(c);
}

// The limit is 131071, the largest 17-bit number. In band 1, 655.355 / 0.005 = 131071 still fits
// and 655.36 / 0.005 = 131072 does not. On receive the same edge lies 45 MHz lower, at 610.36 + 45
// = 655.36.
TEST(LoadableCheck, ChannelFrequencies) {
  const Case cases[] = {
      {"transmit divisor beyond 17 bits",
       [](Personality& p) {
         // Band 3 doubles the step to 0.01 MHz, so 1400 / 0.01 = 140000; in band 1 it would be
         // 280000.
         p.set_band_index(3);
         p.channel(3).set_tx_freq(1400.0);
       },
       {"channel 3: transmit frequency 1400.00000 MHz needs a synthesizer divisor of 140000, the "
        "radio holds at most 131071"}},
      {"largest divisor", [](Personality& p) { p.channel(1).set_tx_freq(655.355); }, {}},
      {"one step more",
       [](Personality& p) { p.channel(1).set_tx_freq(655.36); },
       {"channel 1: transmit frequency 655.36000 MHz needs a synthesizer divisor of 131072, the "
        "radio holds at most 131071"}},
      {"receive divisor counts the 45 MHz offset",
       [](Personality& p) { p.channel(16).set_rx_freq(610.36); },
       {"channel 16: receive frequency 610.36000 MHz needs a synthesizer divisor of 131072, the "
        "radio holds at most 131071"}},
      {"the 6.25 kHz step of the same direction counts",
       [](Personality& p) {
         // Bit 0x2000 of a squelch word selects the 6.25 kHz step. Channel 2 sets it on receive
         // only, so transmit divides by 0.005 and gets 163838.75, cut to 163838. Channel 3 sets it
         // on transmit, and 819.19375 / 0.00625 = 131071 just fits.
         p.channel(2).set_tx_freq(819.19375);
         p.channel(2).set_rx_squelch(SquelchWord(0x2000));
         p.channel(3).set_tx_freq(819.19375);
         p.channel(3).set_tx_squelch(SquelchWord(0x2000));
       },
       {"channel 2: transmit frequency 819.19375 MHz needs a synthesizer divisor of 163838, the "
        "radio holds at most 131071"}},
      {"channels beyond the model's count are not loaded",
       [](Personality& p) {
         // Model 0 has two channels. Channel 2 is the last one looked at, and the bad values on 3
         // and 4 must stay silent.
         p.set_model_index(0);
         p.channel(2).set_tx_freq(1400.0);
         p.channel(3).set_tx_freq(1400.0);
         p.channel(4).set_rx_freq(nan);
       },
       {"channel 2: transmit frequency 1400.00000 MHz needs a synthesizer divisor of 280000, the "
        "radio holds at most 131071"}},
      {"channel 128 of the 128-channel radio",
       [](Personality& p) {
         // Checks that the channel loop includes the last channel of the largest model.
         p.set_model_index(2);
         p.channel(128).set_rx_freq(inf);
       },
       {"channel 128: receive frequency is infinite"}},
      {"NaN and infinite frequencies",
       [](Personality& p) {
         // The sign of an infinity is not reported: minus infinity reads the same as plus.
         p.channel(1).set_rx_freq(nan);
         p.channel(2).set_tx_freq(-inf);
       },
       {"channel 1: receive frequency is not a number",
        "channel 2: transmit frequency is infinite"}},
      {"a divisor that is no 64-bit integer",
       [](Personality& p) { p.channel(1).set_tx_freq(1e300); },
       {"channel 1: transmit frequency 1.00000e+300 MHz needs a synthesizer divisor beyond 64 "
        "bits, the radio holds at most 131071"}},
      {"huge negative frequencies are simply no frequency",
       [](Personality& p) {
         // Frequencies below 47 MHz give divisor 0, so even the lowest double is in range.
         // Subtracting or adding 45 MHz does not make it infinite.
         p.channel(1).set_tx_freq(-1e300);
         p.channel(1).set_rx_freq(-std::numeric_limits<double>::max());
       },
       {}},
  };
  for (const auto& c : cases)
    run(c);
}

// The period count is 1 / f / 6 / 1.0852e-06, cut to an integer, so low tones are the ones that
// overflow it: 4.6872 Hz gives 32766 and 4.687 Hz gives 32767. The duration, long B and repeat
// counts grow with the tone and overflow at the high end.
TEST(LoadableCheck, Tones) {
  const Case cases[] = {
      {"everyday tones",
       [](Personality& p) {
         // Tones of 67, 1067, 2067 and 3067 Hz in all three tables stay far from both ends.
         for (int t = 1; t <= 3; ++t) {
           for (int k = 0; k < 4; ++k)
             p.set_tone(t, k, 67.0 + 1000.0 * k);
         }
       },
       {}},
      {"period count 32766 is the largest", [](Personality& p) { p.set_tone(1, 0, 4.6872); }, {}},
      {"period count 32767 is refused",
       [](Personality& p) { p.set_tone(2, 2, 4.687); },
       {"tone table 2: tone C 4.68700 Hz needs a period count of 32767, the radio holds at most "
        "32766"}},
      {"a tone of 4 Hz",
       [](Personality& p) { p.set_tone(3, 1, 4.0); },
       {"tone table 3: tone B 4.00000 Hz needs a period count of 38395, the radio holds at most "
        "32766"}},
      {"tone D replaced by tone B does not count",
       [](Personality& p) {
         // In table 1 tone D becomes 1000 Hz, so its own 1 Hz, which would need a period count of
         // 153581, is never seen. In table 2 tone B is unset, so the NaN is replaced by zero.
         p.set_tone(1, 1, 1000.0);
         p.set_tone(1, 3, 1.0);
         p.set_tone(2, 3, nan);
       },
       {}},
      {"tone D of a JX table counts",
       [](Personality& p) {
         // With JX set, tone D is sent as it stands and the same 1 Hz is refused.
         p.set_jx_format(1, true);
         p.set_tone(1, 3, 1.0);
       },
       {"tone table 1: tone D 1.00000 Hz needs a period count of 153581, the radio holds at most "
        "32766"}},
      {"tones of 4- and 128-channel radios are not sent",
       [](Personality& p) {
         // Model 3 has no tone tables, so neither the NaN nor the 1 Hz tone is looked at.
         p.set_model_index(3);
         p.set_tone(1, 0, nan);
         p.set_tone(1, 1, 1.0);
       },
       {}},
      {"2-channel radios send tones",
       [](Personality& p) {
         p.set_model_index(0);
         p.set_tone(2, 2, nan);
       },
       {"tone table 2: tone C is not a number"}},
      {"infinite tones, even negative ones",
       [](Personality& p) {
         // Infinity is tested before the sign, so minus infinity is reported although finite
         // negative tones count as unset. Table 3 needs JX, or its tone D would be replaced by the
         // unset tone B.
         p.set_jx_format(3, true);
         p.set_tone(3, 3, inf);
         p.set_tone(1, 0, -inf);
       },
       {"tone table 1: tone A is infinite", "tone table 3: tone D is infinite"}},
      {"negative and zero tones are not set",
       [](Personality& p) {
         // Negative zero is not greater than zero either, so it is skipped like plain zero.
         p.set_tone(1, 0, -1.0);
         p.set_tone(1, 1, -0.0);
       },
       {}},
      {"largest long B count", [](Personality& p) { p.set_tone(1, 1, 204800.0); }, {}},
      {"long B count beyond 16 bits",
       [](Personality& p) { p.set_tone(1, 1, 204806.25); },
       {"tone table 1: tone B 204806.25000 Hz needs a long B count of 32768, the radio holds at "
        "most 32767"}},
      {"long B count needs tone D too",
       [](Personality& p) {
         // The long B count works out as 0.16 * b - 1: 32767 for 204800 Hz and 32768 for 204806.25
         // Hz. Here 300000 Hz would give 47999, but JX keeps tone D at zero, so the count is not
         // taken.
         p.set_jx_format(1, true);
         p.set_tone(1, 1, 300000.0);
       },
       {}},
      {"duration count beyond 16 bits",
       [](Personality& p) { p.set_tone(2, 0, 1e7); },
       {"tone table 2: tone A 10000000.00000 Hz needs a duration count of 119998, the radio holds "
        "at most 32767"}},
      // Tone D's repeat count is looked at for tone D of a JX table (and for tone B, which
      // stands in for D, of a table without JX), and only for tones above zero.
      {"D repeat count beyond 16 bits in a JX table",
       [](Personality& p) {
         // Tone D repeats 0.012 * 2730650 + 1 = 32768.8 times, cut to 32768. Its duration count is
         // two lower and still fits, so the repeat count is the first to fail.
         p.set_jx_format(1, true);
         p.set_tone(1, 3, 2730650.0);
       },
       {"tone table 1: tone D 2730650.00000 Hz needs a D repeat count of 32768, the radio holds "
        "at most 32767"}},
      {"a tone B not above zero is not counted, without JX",
       [](Personality& p) {
         // A repeat count worked out from this tone would be -35999, below the 16-bit floor, but
         // the tone is skipped before any count is taken.
         p.set_tone(2, 0, 1060.0);
         p.set_tone(2, 1, -3000000.0);
       },
       {}},
      {"counts that are no 64-bit integer",
       [](Personality& p) { p.set_tone(2, 2, 1e300); },
       {"tone table 2: tone C 1.00000e+300 Hz needs a duration count beyond 64 bits, the radio "
        "holds at most 32767"}},
  };
  for (const auto& c : cases)
    run(c);
}

// Breaks one thing in each group, setting them in a different order from the one expected, to show
// that the report follows the check and not the setters.
TEST(LoadableCheck, ProblemsComeInOrderRadioTonesChannels) {
  Personality p = sixteen_channel_band_1();
  p.set_carrier_control_timer(99);
  p.set_band_index(7);
  p.channel(1).set_tx_freq(nan);
  p.set_tone(3, 0, 2.0);
  const Problems problems = check_loadable(p);
  // Has to be an ASSERT: with fewer lines the indexing below would run off the vector.
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_EQ(problems[0], "band_index 7 is not a band the radio has (0 to 5)");
  EXPECT_EQ(problems[1], "carrier_control_timer 99 is longer than the radio's 15 half-minutes");
  // Finding the text at position 0 means that the line starts with it; the count after it is left
  // open.
  EXPECT_EQ(problems[2].rfind("tone table 3: tone A 2.00000 Hz", 0), 0u);
  EXPECT_EQ(problems[3], "channel 1: transmit frequency is not a number");
}

// What the check lets through encodes with every count in range: random records, many of them
// extreme, either are refused or give divisors and counts that the reference ranges hold.
TEST(LoadableCheck, WhatPassesEncodesInRange) {
  // The fixed seed makes each run try the same records.
  std::mt19937_64 rng(99);
  const double extremes[] = {0.0,    -0.0,     1e-300, 4.687,  4.6872, 47.0, 655.355,
                             655.36, 204800.0, 1e300,  -1e300, nan,    inf,  -inf};
  int passed = 0;
  for (int round = 0; round < 2000; ++round) {
    Personality p;
    p.set_model_index(static_cast<std::uint8_t>(rng() % 4));
    p.set_band_index(static_cast<std::uint8_t>(rng() % 6));
    p.set_options(static_cast<std::uint16_t>(rng()));
    // About one value in 150 is an extreme. The rest stay at or below 600 MHz, where even a
    // receive frequency in band 1 fits: 645 / 0.005 = 129000. Without this bias hardly any record
    // with 128 channels would pass.
    auto value = [&]() {
      return rng() % 150 == 0 ? extremes[rng() % std::size(extremes)]
                              : std::uniform_real_distribution<double>(-10.0, 600.0)(rng);
    };
    for (int t = 1; t <= 3; ++t) {
      for (int k = 0; k < 4; ++k)
        p.set_tone(t, k, value());
    }
    // All 128 channels are filled whatever the model, so smaller models carry random values beyond
    // their own count.
    for (int j = 1; j <= 128; ++j) {
      p.channel(j).set_rx_freq(value());
      p.channel(j).set_tx_freq(value());
      p.channel(j).set_rx_squelch(SquelchWord(static_cast<std::uint16_t>(rng())));
      p.channel(j).set_tx_squelch(SquelchWord(static_cast<std::uint16_t>(rng())));
    }
    // A refused record proves nothing here; only accepted ones go on to the encoders.
    if (!check_loadable(p).empty()) continue;
    ++passed;
    // The model index is 0 to 3 here, so the count is there to dereference.
    const int count = *model_channel_count(p.model_index());
    for (int j = 1; j <= count; ++j) {
      const auto c = p.channel(j);
      const auto rx = synthesizer_setting(moved_receive_frequency(c.rx_freq(), p.band_index()),
                                          c.rx_squelch().step_6k25(), p.band_index());
      const auto tx = synthesizer_setting(c.tx_freq(), c.tx_squelch().step_6k25(), p.band_index());
      ASSERT_TRUE(rx.divisor && *rx.divisor >= 0 && *rx.divisor <= max_synthesizer_divisor);
      ASSERT_TRUE(tx.divisor && *tx.divisor >= 0 && *tx.divisor <= max_synthesizer_divisor);
    }
    // Only models 0 and 1 send tones. As in the check, the tone D rule is applied to a copy first.
    if (p.model_index() <= 1) {
      Personality sent = p;
      apply_tone_d_rule(sent);
      for (int t = 1; t <= 3; ++t) {
        const double b = sent.tone(t, 1), d = sent.tone(t, 3);
        for (int k = 0; k < 4; ++k) {
          const double f = sent.tone(t, k);
          if (!(f > 0.0)) continue;
          const auto n = tone_period_count(f);
          ASSERT_TRUE(n && *n >= 0 && *n <= max_tone_period_count) << f;
          ASSERT_TRUE(tone_duration_count(f).has_value());
          ASSERT_LE(*tone_duration_count(f), max_tone_count);
          // By the reference arithmetic this is the rest of the period in sixths, rounded. For
          // 1000 Hz the period is 153.58, n is 153, and (154 - 153.58) * 6 gives 2.51, rounded to
          // 3. The rest lies above 0 and at most at 6, hence the range.
          const auto fine = tone_fine_adjustment(f, *n);
          ASSERT_TRUE(fine && *fine >= 0 && *fine <= 6) << f;
        }
        if (b > 0.0 && d > 0.0) {
          // A missing count is turned into one above the limit, so it fails the comparison instead
          // of being dereferenced.
          ASSERT_LE(long_b_count(b).value_or(max_tone_count + 1), max_tone_count);
          ASSERT_LE(b_and_d_repeat_count(b, d, sent.jx_format(t)).value_or(max_tone_count + 1),
                    max_tone_count);
        }
        if (d > 0.0) {
          ASSERT_LE(d_repeat_count(d).value_or(max_tone_count + 1), max_tone_count);
        }
      }
    }
    // Only the call matters, as its result is dropped: the whole image must build from a record
    // that passed.
    build_radio_image(p);
  }
  // Guards against a check so strict that the loop above would test nothing.
  EXPECT_GT(passed, 10);
}

}  // namespace
}  // namespace radioprog
