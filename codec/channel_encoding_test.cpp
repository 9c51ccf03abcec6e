/*
 * Checks the channel encoder in three ways: whole blocks compared byte for byte,
 * synthesizer_setting and its helpers called directly at band tops and extreme values, and random
 * channels compared with a long double reference. Most inputs pass through with_channel, which
 * fills one channel of a fresh Personality, and then through encode_channel into a fresh image.
 * The table goes through encode_block, which also demands zeros everywhere outside the block. The
 * random test reads its block straight from the image and is skipped where long double is not the
 * x87 type. The tests share no state.
 */
#include "codec/channel_encoding.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "codec/long_double_reference.hpp"

namespace radioprog {
namespace {

using Block = std::vector<std::uint8_t>;

// One row of the table. The expected block is five receive bytes, then five transmit bytes. In
// each half the first byte holds the step code in its low bits and divisor bit 16 in bit 7, the
// next two hold the divisor high byte first, and the last two hold the squelch word low byte
// first.
struct ChannelCase {
  const char* name;
  int band;
  double rx, tx;
  // In a squelch word bits 14-15 are the kind, bit 13 picks the 6.25 kHz raster, bit 12 is STE and
  // the low 12 bits are the value.
  std::uint16_t rx_squelch, tx_squelch, flags;
  Block expected;
};

// Encodes into a fresh, all-zero image, so every non-zero byte found afterwards came from this one
// call.
Block encode_block(const Personality& p, int j, std::uint8_t band) {
  RadioImage image;
  encode_channel(p, j, band, image);
  const auto begin = image.bytes().begin() + channel_block_offset(j);
  // Nothing outside the channel's own block is written.
  for (std::size_t i = 0; i < image.bytes().size(); ++i) {
    if (i < channel_block_offset(j) || i >= channel_block_offset(j) + 10) {
      EXPECT_EQ(image.byte(i), 0) << "byte " << i;
    }
  }
  // The bytes are copied out here because `begin` points into the local image, which ends with
  // this function.
  return Block(begin, begin + 10);
}

// Builds a personality in which only channel j is filled. The raster has no parameter of its own:
// it travels in bit 13 of each squelch word, so the receive and transmit halves can use different
// steps.
Personality with_channel(int j, double rx, double tx, std::uint16_t rx_squelch,
                         std::uint16_t tx_squelch, std::uint16_t flags) {
  Personality p;
  // The setters on c must reach p itself, since p is what is returned.
  auto c = p.channel(j);
  c.set_rx_freq(rx);
  c.set_tx_freq(tx);
  c.set_rx_squelch(SquelchWord(rx_squelch));
  c.set_tx_squelch(SquelchWord(tx_squelch));
  c.set_channel_flags(ChannelFlags(flags));
  return p;
}

// The UHF row traced: 460.0125 - 45 = 415.0125 MHz, and 415.0125 / 0.0125 = 33201 = 0x81B1. Its
// first byte 0x46 is step code 6 plus tone table 2 (the low two bits of flags 0x000E) moved up to
// bits 5-6. Transmit squelch 0x70A5 comes out looking unchanged, but its bits have moved: the
// raster bit 13 is dropped, STE goes from bit 12 to bit 13, and the CCT flag fills bit 12.
TEST(ChannelEncoding, BlocksByteForByte) {
  const ChannelCase cases[] = {
      {"VHF: receive counted 45 MHz above",
       1,
       155.0,
       150.0,
       0,
       0,
       0,
       {0x05, 0x9C, 0x40, 0x00, 0x00, 0x05, 0x75, 0x30, 0x00, 0x00}},
      {"UHF: 6.25 kHz raster, twice the step, tone, code, STE, CCT, Seqcall table",
       3,
       460.0125,
       465.0125,
       0xA3E8,
       0x70A5,
       0x000E,
       {0x46, 0x81, 0xB1, 0xE8, 0x03, 0x06, 0x91, 0x51, 0xA5, 0x70}},
      {"no frequencies, VHF, STE and CCT",
       1,
       0.0,
       0.0,
       0x1000,
       0x1000,
       0x0008,
       {0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x30}},
      {"no frequencies, UHF, STE and CCT",
       3,
       0.0,
       0.0,
       0x1000,
       0x1000,
       0x0008,
       {0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x30}},
      {"exactly 47 MHz after the offset: step code but divisor 0",
       2,
       92.0,
       0.0,
       0,
       0,
       0,
       {0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"exactly 47 MHz on the 6.25 kHz raster",
       2,
       92.0,
       47.0,
       0x2000,
       0x2000,
       0,
       {0x06, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00}},
      {"off the raster truncates",
       0,
       136.0025,
       136.0025,
       0,
       0,
       0,
       {0x05, 0x8D, 0x68, 0x00, 0x00, 0x05, 0x6A, 0x40, 0x00, 0x00}},
      {"a hair below the raster still counts as on it",
       1,
       0.0,
       150.0 - 1e-9,
       0,
       0,
       0,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x75, 0x30, 0x00, 0x00}},
      {"but 0.1 Hz below it does not",
       1,
       0.0,
       149.9999999,
       0,
       0,
       0,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x75, 0x2F, 0x00, 0x00}},
      {"tone table number needs Seqcall decode",
       1,
       0.0,
       0.0,
       0,
       0,
       0x0003,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"tone table 3 with Seqcall decode",
       1,
       0.0,
       0.0,
       0,
       0,
       0x0007,
       {0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"flag bits 8-15 and the decode letters do not reach the block",
       1,
       0.0,
       0.0,
       0,
       0,
       0xFFF0,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"tone kind with value 0 is like no squelch",
       1,
       0.0,
       0.0,
       0x8000,
       0x9000,
       0,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20}},
      {"kind 0 carries no value, but its STE bit",
       1,
       0.0,
       0.0,
       0x1FFF,
       0x0ABC,
       0,
       {0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"inverted and plain digital codes, full 12-bit values",
       1,
       0.0,
       0.0,
       0xC013,
       0x4FFF,
       0,
       {0x00, 0x00, 0x00, 0x13, 0xC0, 0x00, 0x00, 0x00, 0xFF, 0x4F}},
      {"divisor bit 16 in bit 7 of the first byte",
       1,
       0.0,
       400.0,
       0,
       0,
       0,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x85, 0x38, 0x80, 0x00, 0x00}},
      {"transmit above 851 MHz",
       3,
       0.0,
       900.0,
       0,
       0,
       0,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x95, 0x5F, 0x90, 0x00, 0x00}},
      {"transmit at exactly 851 MHz has no flag",
       3,
       0.0,
       851.0,
       0,
       0,
       0,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x85, 0x4C, 0x6C, 0x00, 0x00}},
      {"band 5: counted 45 MHz below, single step",
       5,
       200.0,
       200.0,
       0,
       0,
       0,
       {0x05, 0x79, 0x18, 0x00, 0x00, 0x05, 0x9C, 0x40, 0x00, 0x00}},
      {"band 4: twice the step",
       4,
       490.0,
       490.0,
       0,
       0,
       0,
       {0x05, 0xAD, 0xD4, 0x00, 0x00, 0x05, 0xBF, 0x68, 0x00, 0x00}},
      // Quotients that land within rounding error of a whole number after the 5e-07 nudge:
      // plain double arithmetic would count one more (26319 and 38955).
      {"extended arithmetic decides a VHF divisor",
       1,
       0.0,
       131.5949999975,
       0,
       0,
       0,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x66, 0xCE, 0x00, 0x00}},
      {"extended arithmetic decides a UHF divisor",
       3,
       0.0,
       389.54999999500001,
       0,
       0,
       0,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x98, 0x2A, 0x00, 0x00}},
      {"negative frequencies are no frequency",
       1,
       -200.0,
       -1e300,
       0,
       0,
       0,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    // The first, an inner and the last channel must give the same block, so the channel number may
    // affect only where the block lands.
    for (int j : {1, 16, 128}) {
      const auto p = with_channel(j, c.rx, c.tx, c.rx_squelch, c.tx_squelch, c.flags);
      EXPECT_EQ(encode_block(p, j, static_cast<std::uint8_t>(c.band)), c.expected)
          << c.name << ", channel " << j;
    }
  }
}

// The largest divisor here is 51200, from 512 MHz in band 4 on the 5 kHz raster: 512 / (0.005 *
// 2). Below band 2 the receive half is the larger one, for example (174 + 45) / 0.005 = 43800 in
// band 1.
TEST(ChannelEncoding, DivisorsOfTheNamedBandsStayBelow16Bits) {
  // Top of every band on the finer raster and the coarser one: the 17th bit stays clear.
  struct Case {
    std::uint8_t band;
    double top;
  };
  for (const auto& c :
       std::vector<Case>{{0, 153.0}, {1, 174.0}, {2, 440.0}, {3, 470.0}, {4, 512.0}}) {
    for (bool fine : {false, true}) {
      // Only the receive frequency is moved before the call; synthesizer_setting adds no offset
      // itself, so the transmit line passes the band top as it is.
      const auto rx = synthesizer_setting(moved_receive_frequency(c.top, c.band), fine, c.band);
      const auto tx = synthesizer_setting(c.top, fine, c.band);
      // Dereferencing the optional relies on these finite, small frequencies having a divisor; it
      // is absent only when the quotient does not fit 64 bits.
      EXPECT_LT(*rx.divisor, 65536) << c.band;
      EXPECT_LT(*tx.divisor, 65536) << c.band;
    }
  }
}

TEST(ChannelEncoding, OutOfRangeValuesStayDefined) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // An infinite frequency has a step (and the high transmit flag) but no integer divisor;
  // NaN is no frequency.
  EXPECT_EQ(synthesizer_setting(inf, false, 1).divisor, std::nullopt);
  EXPECT_EQ(synthesizer_setting(inf, false, 1).step_code, 5);
  EXPECT_EQ(synthesizer_setting(nan, true, 1).step_code, 0);
  EXPECT_EQ(synthesizer_setting(nan, true, 1).divisor, 0);
  // 1e300 / 0.01 is finite but far beyond 64 bits, so it is absent just as the infinite one is.
  EXPECT_EQ(synthesizer_setting(1e300, false, 3).divisor, std::nullopt);
  // The NaN receive half stays all zero. The infinite transmit half gives 0x15, which is step code
  // 5 plus the high transmit flag 0x10, and its absent divisor is written as 0.
  EXPECT_EQ(encode_block(with_channel(1, nan, inf, 0, 0, 0), 1, 1),
            (Block{0x00, 0x00, 0x00, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00, 0x00}));
  // A divisor beyond 17 bits keeps its low 17 bits: 1400 / 0.005 = 280000 = 0x445C0.
  EXPECT_EQ(synthesizer_setting(1400.0, false, 1).divisor, 280000);
  // Of 0x445C0 only bit 18 is lost. Bit 16 is clear, so the first byte is 0x15 and not 0x95, and
  // the low 16 bits give 0x45, 0xC0.
  EXPECT_EQ(encode_block(with_channel(1, 0.0, 1400.0, 0, 0, 0), 1, 1),
            (Block{0x00, 0x00, 0x00, 0x00, 0x00, 0x15, 0x45, 0xC0, 0x00, 0x00}));
  // Band codes beyond 5 are counted like band 5; channel numbers outside 1-128 write nothing.
  EXPECT_EQ(band_multiplier(9), 1.0);
  EXPECT_EQ(moved_receive_frequency(200.0, 9), 155.0);
  // Both calls write to the same image, and comparing it with a fresh one catches a stray write at
  // any offset, not just near the channel blocks.
  RadioImage image;
  encode_channel(with_channel(1, 155.0, 150.0, 0, 0, 0), 0, 1, image);
  encode_channel(with_channel(1, 155.0, 150.0, 0, 0, 0), 129, 1, image);
  EXPECT_EQ(image, RadioImage());
}

// The whole channel encoder against the same arithmetic in x87 long double, on every band.
TEST(ChannelEncodingAgainstX87, RandomChannelsMatchTheLongDoubleReference) {
  // A long double of another width would round at other places, and the comparison would then fail
  // without the encoder being at fault.
  if (!reference::available()) GTEST_SKIP() << "long double is not the x87 80-bit type here";
  // The fixed seed repeats the same engine output on every run, so a failure can be reproduced.
  std::mt19937_64 rng(451);
  // The range covers negative values, values under the 47 MHz limit, the 851 MHz flag and divisors
  // beyond 17 bits: 1700 / 0.005 is 340000.
  std::uniform_real_distribution<double> mhz(-100.0, 1700.0);
  // Frequencies of every kind; `edge` ones lie a few units in the last place around the point
  // where f / (step * multiplier) + 5e-07 reaches a whole number, where the rounding of each
  // step decides the divisor.
  auto frequency = [&](int band, bool step_6k25, bool receive) {
    const double f = mhz(rng);
    switch (rng() % 6) {
      case 0:
        return std::round(f / 0.005) * 0.005;  // 5 kHz raster, as an editor makes it
      case 1:
        return std::round(f / 0.00625) * 0.00625;
      case 2:
        return std::round(f * 1e5) / 1e5;  // five decimals
      case 3:
        return 0.0;
      case 4: {
        using LD = long double;
        // The literals are doubles widened afterwards, so step is the double nearest 0.005 and not
        // the closer long double. At these edges that difference could move the divisor by one.
        const LD step = step_6k25 ? 0.00625 : 0.005;
        // n runs from 9400, which is 47 MHz at a single 5 kHz step, to 129399, which still fits
        // the 17-bit field.
        const LD n = static_cast<LD>(9400 + rng() % 120000);
        // Solves f / (step * multiplier) + 5e-07 = n for f. With n = 26319 and a 5 kHz single step
        // this gives 131.5949999975, the VHF frequency of the table's extended arithmetic row.
        double edge = static_cast<double>(
            (n - static_cast<LD>(5e-07)) *
            (step * static_cast<LD>(band_multiplier(static_cast<std::uint8_t>(band)))));
        // k starts between -3 and 3 and counts towards 0, moving edge one double per turn: -2
        // takes two steps down, 0 leaves it alone. The far targets of 1e9 only set the direction.
        for (int k = static_cast<int>(rng() % 7) - 3; k != 0; k += k < 0 ? 1 : -1) {
          edge = std::nextafter(edge, k < 0 ? -1e9 : 1e9);
        }
        // Undoes the receive offset the encoder will apply, so that the moved frequency, not the
        // entered one, lands at the edge. An edge of 200 in band 1 becomes 155.
        if (receive) edge = band <= 1 ? edge - 45.0 : edge + 45.0;
        return edge;
      }
      default:
        return f;
    }
  };
  int differences = 0;
  // Stops after ten differences, so that one systematic error does not flood the log with
  // thousands of failures.
  for (int i = 0; i < 60000 && differences < 10; ++i) {
    const int band = static_cast<int>(rng() % 6);
    reference::ChannelInput in;
    in.rx_squelch = static_cast<std::uint16_t>(rng());
    in.tx_squelch = static_cast<std::uint16_t>(rng());
    in.flags = static_cast<std::uint16_t>(rng());
    // The squelch words have to be drawn first: their bit 13 decides the step the encoder will
    // use, and an edge worked out for the other step would not be an edge.
    in.rx_freq = frequency(band, (in.rx_squelch >> 13) & 1, true);
    in.tx_freq = frequency(band, (in.tx_squelch >> 13) & 1, false);
    const auto p = with_channel(1, in.rx_freq, in.tx_freq, in.rx_squelch, in.tx_squelch, in.flags);
    RadioImage image;
    encode_channel(p, 1, static_cast<std::uint8_t>(band), image);
    // Channel 1's block is bytes 256 to 265 of the image.
    const Block ours(image.bytes().begin() + 256, image.bytes().begin() + 266);
    const auto expected = reference::channel_block(in, band);
    if (ours != Block(expected.begin(), expected.end())) {
      ++differences;
      ADD_FAILURE() << "band " << band << " rx " << in.rx_freq << " tx " << in.tx_freq;
    }
  }
}

}  // namespace
}  // namespace radioprog
