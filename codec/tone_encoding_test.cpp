/*
 * Checks the tone encoder at three levels: whole 48-byte blocks written out by hand, single counts
 * at values where rounding decides the result, and random tables against a long double reference.
 * The block tests go through encode, which applies the tone D rule before encoding, and block_of,
 * which cuts one table out of the image. The count tests call the functions directly, since they
 * return the full value before it is cut to a byte.
 */
#include "codec/tone_encoding.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "codec/long_double_reference.hpp"

namespace radioprog {
namespace {

using Block = std::vector<std::uint8_t>;

// Table 1 starts at byte 112, table 2 at 160 and table 3 at 208; each is an 8-byte header and four
// 10-byte entries.
Block block_of(const RadioImage& image, int table) {
  const auto begin = image.bytes().begin() + 112 + 48 * (table - 1);
  return Block(begin, begin + 48);
}

// Encodes one personality's tone tables as the builder does: tone D rule first.
RadioImage encode(Personality p) {
  // The rule changes only this by-value copy, so the caller's personality keeps its stored tone D.
  apply_tone_d_rule(p);
  RadioImage image;
  encode_tone_tables(p, image);
  return image;
}

Block concat(std::initializer_list<Block> parts) {
  Block out;
  for (const auto& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

// An entry whose tone is not set: the period word (bytes 0-1) and the fine adjustment (high half
// of byte 8) stay 0, while the constant bytes are written all the same.
const Block unset_entry{0x00, 0x00, 0x02, 0x2C, 0x00, 0x64, 0x01, 0x96, 0x00, 0x32};

TEST(ToneEncoding, ExampleTablesByteForByte) {
  struct Case {
    const char* name;
    std::array<double, 4> tones;
    bool jx;
    Block expected;
  };
  // Header order: B and D repeat, D repeat, durations of A to D, long B, then 0x80 when not JX. In
  // an entry, 1000 Hz has period count 153 = 0x99, stored low byte first as 0xFFFF - 153 = 0xFF66,
  // and fine adjustment 3, which gives 0x30 in byte 8.
  const Case cases[] = {
      {"JX table of four tones",
       {1000.0, 1500.0, 2000.0, 2805.0},
       true,
       concat({{0x0C, 0x22, 0x0A, 0x10, 0x16, 0x20, 0xEF, 0x00},
               {0x66, 0xFF, 0x02, 0x2C, 0x00, 0x64, 0x01, 0x96, 0x30, 0x32},
               {0x99, 0xFF, 0x02, 0x2C, 0x00, 0x64, 0x01, 0x96, 0x40, 0x32},
               {0xB3, 0xFF, 0x02, 0x2C, 0x00, 0x64, 0x01, 0x96, 0x10, 0x32},
               {0xC9, 0xFF, 0x02, 0x2C, 0x00, 0x64, 0x01, 0x96, 0x10, 0x32}})},
      {"non-JX table with only tone B (D becomes B)",
       {0.0, 1000.0, 0.0, 0.0},
       false,
       concat({{0x0C, 0x0C, 0x00, 0x0A, 0x00, 0x0A, 0x9E, 0x80},
               unset_entry,
               {0x66, 0xFF, 0x02, 0x2C, 0x00, 0x64, 0x01, 0x96, 0x30, 0x32},
               unset_entry,
               {0x66, 0xFF, 0x02, 0x2C, 0x00, 0x64, 0x01, 0x96, 0x30, 0x32}})},
      {"non-JX table with no tone",
       {0.0, 0.0, 0.0, 0.0},
       false,
       concat({{0, 0, 0, 0, 0, 0, 0, 0x80}, unset_entry, unset_entry, unset_entry, unset_entry})},
      {"JX table with no tone; negative tones are not set",
       {-1000.0, -0.0, -5.0, 0.0},
       true,
       concat({{0, 0, 0, 0, 0, 0, 0, 0x00}, unset_entry, unset_entry, unset_entry, unset_entry})},
      {"non-JX: stored tone D is ignored",
       {0.0, 1000.0, 0.0, 2805.0},
       false,
       concat({{0x0C, 0x0C, 0x00, 0x0A, 0x00, 0x0A, 0x9E, 0x80},
               unset_entry,
               {0x66, 0xFF, 0x02, 0x2C, 0x00, 0x64, 0x01, 0x96, 0x30, 0x32},
               unset_entry,
               {0x66, 0xFF, 0x02, 0x2C, 0x00, 0x64, 0x01, 0x96, 0x30, 0x32}})},
      {"long B and repeat counts need both B and D",
       {0.0, 1000.0, 0.0, 0.0},
       true,
       concat({{0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00},
               unset_entry,
               {0x66, 0xFF, 0x02, 0x2C, 0x00, 0x64, 0x01, 0x96, 0x30, 0x32},
               unset_entry,
               unset_entry})},
  };
  for (const auto& c : cases) {
    // The same table in each of the three places: each lands in its own block only.
    for (int table = 1; table <= 3; ++table) {
      Personality p;
      p.set_jx_format(table, c.jx);
      for (int k = 0; k < 4; ++k)
        p.set_tone(table, k, c.tones[k]);
      const RadioImage image = encode(p);
      EXPECT_EQ(block_of(image, table), c.expected) << c.name << ", table " << table;
      for (int other = 1; other <= 3; ++other) {
        if (other == table) continue;
        // An untouched table is not in JX format, so its header still ends in 0x80.
        EXPECT_EQ(
            block_of(image, other),
            concat(
                {{0, 0, 0, 0, 0, 0, 0, 0x80}, unset_entry, unset_entry, unset_entry, unset_entry}))
            << c.name << ", other table " << other;
      }
      for (std::size_t i = 0; i < image.bytes().size(); ++i) {
        if (i < 112 || i > 255) {
          ASSERT_EQ(image.byte(i), 0) << c.name << ", byte " << i;
        }
      }
    }
  }
}

// Whole-number tones where plain double arithmetic gives other counts: these values hold on
// every platform, because the encoder does not depend on the platform's long double.
TEST(ToneEncoding, CountsFollowExtendedArithmetic) {
  struct Case {
    double f;
    std::int64_t duration, period, fine, repeat, long_b;
  };
  // Several of these land just under a whole number. For 1000 Hz, (0.3 - 0.05) * 2 / 0.05 + 1
  // would be 11 on paper, but the double nearest 0.3 is slightly low and the one nearest 0.05
  // slightly high, so the result truncates to 10. The repeat count 12 and long B count 158 come
  // about the same way.
  const Case cases[] = {
      {67.0, 0, 2292, 4, 1, 9},      {500.0, 4, 307, 5, 6, 78},     {750.0, 7, 204, 1, 9, 119},
      {1000.0, 10, 153, 3, 12, 158}, {1250.0, 13, 122, 1, 15, 198}, {1500.0, 16, 102, 4, 18, 239},
      {2000.0, 22, 76, 1, 24, 318},  {3000.0, 34, 51, 5, 36, 479},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tone_duration_count(c.f), c.duration) << c.f;
    EXPECT_EQ(tone_period_count(c.f), c.period) << c.f;
    EXPECT_EQ(tone_fine_adjustment(c.f, c.period), c.fine) << c.f;
    // Without JX format the second tone is ignored, so this must equal the D repeat count.
    EXPECT_EQ(b_and_d_repeat_count(c.f, c.f, false), c.repeat) << c.f;
    EXPECT_EQ(d_repeat_count(c.f), c.repeat) << c.f;
    EXPECT_EQ(long_b_count(c.f), c.long_b) << c.f;
  }
  // In JX format the repeat count takes the time of both tones.
  EXPECT_EQ(b_and_d_repeat_count(1000.0, 1000.0, true), 6);
  // 50/1500 + 50/2805 is about 0.0512 s, and 0.6 / 0.0512 + 1 is about 12.7.
  EXPECT_EQ(b_and_d_repeat_count(1500.0, 2805.0, true), 12);
}

TEST(ToneEncoding, CountsThatPassTheirByteKeepTheLowBits) {
  // B = D = 2000 Hz, not JX: the long B count 318 is sent as 0x3E.
  Personality p;
  // Setting B is enough: the table is not JX, so the rule copies B into D, and the long B count is
  // written only when both are above 0.
  p.set_tone(1, 1, 2000.0);
  EXPECT_EQ(encode(p).byte(112 + 6), 0x3E);
  // Tones below about 2.35 Hz have a period count beyond 16 bits: its low 16 bits are sent.
  ASSERT_EQ(tone_period_count(2.0), 76790);
  p.set_tone(1, 0, 2.0);
  const RadioImage image = encode(p);
  // 76790 keeps 11254 in its low 16 bits, so the word of tone A, at 112 + 8, is 65535 - 11254 =
  // 54281.
  EXPECT_EQ(image.u16_le(120), 0xFFFF - (76790 & 0xFFFF));
}

TEST(ToneEncoding, ExtremeTonesGiveNoIntegerInsteadOfUndefinedBehaviour) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(tone_duration_count(inf), std::nullopt);  // (0.3 - 0) * 2 / 0
  EXPECT_EQ(tone_period_count(inf), 0);
  // The period is still a finite double, near 1.5e305, but far beyond 64 bits.
  EXPECT_EQ(tone_period_count(1e-300), std::nullopt);
  EXPECT_EQ(long_b_count(std::numeric_limits<double>::max()), std::nullopt);
  EXPECT_EQ(tone_duration_count(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  // Huge tones have period count 0 and the largest fine adjustment.
  EXPECT_EQ(tone_period_count(1e12), 0);
  EXPECT_EQ(tone_fine_adjustment(1e12, 0), 6);
  // Encoding them writes defined bytes.
  Personality p;
  // JX format keeps the NaN in tone D; otherwise the rule would overwrite it with tone B.
  p.set_jx_format(1, true);
  p.set_tone(1, 0, inf);
  p.set_tone(1, 1, 1e-300);
  p.set_tone(1, 2, std::numeric_limits<double>::max());
  p.set_tone(1, 3, std::numeric_limits<double>::quiet_NaN());
  const Block block = block_of(encode(p), 1);
  EXPECT_EQ(block[2], 0);         // A: no duration count
  EXPECT_EQ(block[8 + 8], 0x60);  // A: period 0, fine adjustment 6
  // B is above 0 but has no period count, so its period word is never written and keeps the
  // image's initial zeros.
  EXPECT_EQ(block[18], 0x00);     // B: no period count at all
  EXPECT_EQ(block[19], 0x00);
  EXPECT_EQ(block[1], 0);  // D (NaN) is not set
}

TEST(ToneEncoding, ToneDRuleOnlyForTablesNotInJxFormat) {
  Personality p;
  for (int t = 1; t <= 3; ++t) {
    p.set_tone(t, 1, 100.0 * t);
    p.set_tone(t, 3, 7.0 * t);
  }
  p.set_jx_format(2, true);
  apply_tone_d_rule(p);
  EXPECT_EQ(p.tone(1, 3), 100.0);
  EXPECT_EQ(p.tone(2, 3), 14.0);
  EXPECT_EQ(p.tone(3, 3), 300.0);
}

// The whole tone encoder against the same arithmetic in x87 long double.
TEST(ToneEncodingAgainstX87, RandomTablesMatchTheLongDoubleReference) {
  if (!reference::available()) GTEST_SKIP() << "long double is not the x87 80-bit type here";
  std::mt19937_64 rng(1987);
  std::uniform_real_distribution<double> hz(1.0, 5000.0);
  int differences = 0;
  // Stops after about ten mismatches, so that a broken encoder does not flood the output.
  for (int round = 0; round < 4000 && differences < 10; ++round) {
    Personality p;
    for (int t = 1; t <= 3; ++t) {
      p.set_jx_format(t, rng() % 2 == 0);
      for (int k = 0; k < 4; ++k) {
        double f = hz(rng);
        switch (rng() % 4) {
          case 0:
            f = std::floor(f);
            break;  // whole hertz
          case 1:
            f = std::floor(f * 10.0) / 10.0;
            break;  // tenths, as an editor keeps them
          case 2:
            break;  // any fraction
          default:
            // About one tone in twelve is 0, so tables with unset tones are covered too.
            f = rng() % 3 == 0 ? 0.0 : std::floor(f);
            break;
        }
        p.set_tone(t, k, f);
      }
    }
    const RadioImage image = encode(p);
    for (int t = 1; t <= 3; ++t) {
      const bool jx = p.jx_format(t);
      // p still holds the tones as stored, so the tone D rule is repeated here before the
      // reference sees them.
      std::array<double, 4> tones{p.tone(t, 0), p.tone(t, 1), p.tone(t, 2),
                                  jx ? p.tone(t, 3) : p.tone(t, 1)};
      const auto expected = reference::tone_block(tones, jx);
      if (block_of(image, t) != Block(expected.begin(), expected.end())) {
        ++differences;
        ADD_FAILURE() << "table " << t << " tones " << tones[0] << " " << tones[1] << " "
                      << tones[2] << " " << tones[3] << (jx ? " JX" : "");
      }
    }
  }
}

}  // namespace
}  // namespace radioprog
