/*
 * Checks the decoding of channel blocks by writing raw bytes into a RadioImage, decoding them and
 * comparing the resulting channel records. Two groups call decode_frequency_word and
 * decode_squelch_word directly; the others go through decode_channels, which reads the band, model
 * and tone table formats from the Personality, so these must be set before decoding. Channel
 * blocks start at byte 256, ten bytes each: three bytes of receive word, two of receive squelch,
 * then the same for transmit. The decode flags of the first channels start at byte 96.
 */
#include "codec/channel_decoding.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>

namespace radioprog {
namespace {

using Block = std::array<std::uint8_t, 10>;
using Half = std::array<std::uint8_t, 3>;

// A record ready for the channel half: band and model as the radio-wide half leaves them.
Personality record_for(std::uint8_t band, std::uint8_t model) {
  Personality p;
  p.set_band_index(band);
  p.set_model_index(model);
  return p;
}

// Channels count from 1. Writing all ten bytes replaces both halves of the block, but nothing in
// its neighbours.
void put_block(RadioImage& image, int channel, const Block& b) {
  for (std::size_t i = 0; i < b.size(); ++i)
    image.set_byte(channel_block_offset(channel) + i, b[i]);
}

// Channel 1 with only a receive word (first three bytes), everything else zero.
Block rx_only(const Half& h) {
  return {h[0], h[1], h[2], 0, 0, 0, 0, 0, 0, 0};
}
// The transmit word starts at byte 5. The receive divisor stays 0, which decodes as absent and
// leaves the carried step alone.
Block tx_only(const Half& h) {
  return {0, 0, 0, 0, 0, h[0], h[1], h[2], 0, 0};
}

// Takes the record by value, so the caller's copy stays as it was and can be decoded again.
Personality decode(const RadioImage& image, Personality p) {
  decode_channels(image, p);
  return p;
}

TEST(FrequencyWord, Examples) {
  struct Case {
    Half bytes;
    double multiplier;
    double mhz;
    bool step_6k25_after;
    const char* what;
  };
  // The first byte holds divisor bit 16 in its bit 7 and the step code in its low bits; the next
  // two bytes are the rest of the divisor, high byte first. For 0x96 0x09 0xF1 the code is 6 and N
  // is 65536 + 2545 = 68081, so 68081 x 0.00625 x 2 = 851.0125. Bit 4 of 0x96 has no part in the
  // frequency.
  const Case cases[] = {
      {{0x05, 0x9C, 0x40}, 1.0, 200.0, false, "N 40000 at 5 kHz"},
      {{0x06, 0x8C, 0xA0}, 2.0, 450.0, true, "N 36000 at 6.25 kHz, doubled"},
      {{0x05, 0xA0, 0x28}, 2.0, 410.0, false, "N 41000 at 5 kHz, doubled"},
      {{0x96, 0x09, 0xF1}, 2.0, 851.0125, true, "bit 16 counts in full: N 68081"},
      {{0x85, 0x00, 0x00}, 1.0, 327.68, false, "bit 16 alone is present"},
      {{0x05, 0x00, 0x80}, 1.0, 0.64, false, "N 128: the smallest present word"},
      {{0x05, 0x00, 0x7F}, 1.0, 0.0, true, "N 127: absent, carried step untouched"},
      {{0x06, 0x00, 0x00}, 2.0, 0.0, true, "N 0: absent"},
      {{0x07, 0x9C, 0x40}, 1.0, 250.0, true, "code 7 takes the carried 6.25 kHz"},
      {{0x00, 0x9C, 0x40}, 1.0, 250.0, true, "code 0 takes the carried 6.25 kHz"},
  };
  for (const auto& c : cases) {
    RadioImage image;
    for (std::size_t i = 0; i < 3; ++i)
      image.set_byte(300 + i, c.bytes[i]);
    // Starting from 6.25 kHz and not the default shows who sets the step: code 5 must replace it,
    // the absent N 127 must leave it despite its code 5, and codes 7 and 0 must use it, giving
    // 40000 x 0.00625 = 250 where 5 kHz would give 200.
    CarriedStep carried{0.00625, true};
    EXPECT_DOUBLE_EQ(decode_frequency_word(ConstChannelBlockHalf(image.bytes().data() + 300),
                                           c.multiplier, carried),
                     c.mhz)
        << c.what;
    EXPECT_EQ(carried.step_6k25, c.step_6k25_after) << c.what;
    EXPECT_EQ(carried.step_mhz, c.step_6k25_after ? 0.00625 : 0.005) << c.what;
  }
}

TEST(ChannelDecoding, ReceiveOffsetAndLowerLimitByBand) {
  struct Case {
    std::uint8_t band;
    Half rx;
    double rx_mhz;
    const char* what;
  };
  // The limit is tested on the frequency after the offset. In band 0, N 18000 gives 90.0 - 45 =
  // 45.0, which counts as none, while N 18001 gives 45.005 and stays. In band 3 the offset is
  // added, so even N 128 passes: 128 x 0.005 x 2 = 1.28, plus 45 is 46.28.
  const Case cases[] = {
      {1, {0x05, 0x9C, 0x40}, 155.0, "VHF: 200.0 - 45"},
      {3, {0x05, 0xA0, 0x28}, 455.0, "UHF: 410.0 + 45"},
      {5, {0x05, 0xA0, 0x28}, 455.0, "band 5 doubles and adds 45 like UHF"},
      {2, {0x05, 0xA0, 0x28}, 455.0, "band 2 is UHF"},
      {4, {0x05, 0xA0, 0x28}, 455.0, "band 4 is UHF"},
      {0, {0x05, 0x46, 0x50}, 0.0, "band 0, N 18000: 45.0 is not above the limit"},
      {0, {0x05, 0x46, 0x51}, 45.005, "band 0, N 18001: just above the limit"},
      {3, {0x05, 0x00, 0x80}, 46.28, "UHF, N 128: small but above the limit"},
      {3, {0x05, 0x00, 0x7F}, 0.0, "N 127 is absent"},
  };
  for (const auto& c : cases) {
    RadioImage image;
    put_block(image, 1, rx_only(c.rx));
    const Personality p = decode(image, record_for(c.band, 1));
    EXPECT_DOUBLE_EQ(p.channel(1).rx_freq(), c.rx_mhz) << c.what;
  }
}

// The same bits on every target: divisors whose frequency (N x step) x multiplier, or the
// receive frequency 45 MHz from it, an x87 unit (32-bit x86, FLT_EVAL_METHOD 2) computing in
// plain doubles gets one unit off in the last bit. Expected: the double bits of each operation
// rounded to double (x86-64 SSE2). Each divisor goes into both halves of channel 1.
TEST(ChannelDecoding, FrequenciesSameBitsOnEveryTarget) {
  struct Case {
    std::uint8_t band;
    std::uint32_t divisor;
    bool step_6k25;
    std::uint64_t tx_bits;
    std::uint64_t rx_bits;
  };
  const Case cases[] = {
      {1, 27365, false, 0x40611a6666666667, 0x4056f4ccccccccce},  // 136.825 MHz, 91.825 MHz
      {0, 55055, false, 0x4071346666666667, 0x406cc8ccccccccce},
      {1, 25970, true, 0x40644a0000000000, 0x405d540000000000},
      {1, 6139, true, 0x40432f3333333333, 0x0000000000000000},   // receive at most 45 MHz: none
      {3, 37567, true, 0x407d596666666667, 0x408014b333333334},  // 469.5875 MHz, 514.5875 MHz
      {3, 18427, true, 0x406ccacccccccccd, 0x4071356666666666},
      {2, 24601, false, 0x406ec051eb851eb9, 0x40723028f5c28f5c},
      {4, 98404, false, 0x408ec051eb851eb9, 0x40901428f5c28f5c},  // bit 16 set
  };
  for (const auto& c : cases) {
    const auto code = static_cast<std::uint8_t>(c.step_6k25 ? 6 : 5);
    // Packs the divisor as the radio word has it: bit 16 moves to bit 7 of the first byte, beside
    // the step code, and the low 16 bits follow. 98404 is 0x18064, so with code 5 the bytes are
    // 0x85, 0x80, 0x64.
    const Half half{static_cast<std::uint8_t>(((c.divisor >> 16) << 7) | code),
                    static_cast<std::uint8_t>(c.divisor >> 8),
                    static_cast<std::uint8_t>(c.divisor)};
    RadioImage image;
    put_block(image, 1, {half[0], half[1], half[2], 0, 0, half[0], half[1], half[2], 0, 0});
    const Personality p = decode(image, record_for(c.band, 0));
    const auto ch = p.channel(1);
    // Compared as integers because EXPECT_DOUBLE_EQ accepts a few units in the last place and
    // would let the one-unit error pass.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(ch.tx_freq()), c.tx_bits)
        << "band " << int{c.band} << " divisor " << c.divisor;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(ch.rx_freq()), c.rx_bits)
        << "band " << int{c.band} << " divisor " << c.divisor;
  }
}

// An absent word is 0.0 before the offset. That becomes -45 in the VHF bands and exactly 45 in the
// others, and both fall under the receive limit; without the limit, an empty UHF channel would
// read as 45 MHz.
TEST(ChannelDecoding, AbsentWordsAreZeroInEveryBand) {
  for (std::uint8_t band = 0; band <= 5; ++band) {
    RadioImage image;
    put_block(image, 1, Block{0x05, 0x00, 0x00, 0, 0, 0x06, 0x00, 0x7F, 0, 0});
    const Personality p = decode(image, record_for(band, 1));
    EXPECT_EQ(p.channel(1).rx_freq(), 0.0) << int(band);
    EXPECT_EQ(p.channel(1).tx_freq(), 0.0) << int(band);
  }
}

TEST(ChannelDecoding, TransmitHasNoOffsetAndNoLimit) {
  struct Case {
    std::uint8_t band;
    Half tx;
    double tx_mhz;
  };
  // The 0.64 MHz row would be none under the receive limit, and band 5 shows that the multiplier
  // still applies: 40000 x 0.005 x 2 = 400.
  const Case cases[] = {
      {3, {0x06, 0x8C, 0xA0}, 450.0},
      {3, {0x96, 0x09, 0xF1}, 851.0125},
      {1, {0x05, 0x00, 0x80}, 0.64},
      {5, {0x05, 0x9C, 0x40}, 400.0},
  };
  for (const auto& c : cases) {
    RadioImage image;
    put_block(image, 1, tx_only(c.tx));
    EXPECT_DOUBLE_EQ(decode(image, record_for(c.band, 1)).channel(1).tx_freq(), c.tx_mhz)
        << int(c.band);
  }
}

TEST(ChannelDecoding, FullBlockInBandThree) {
  RadioImage image;
  // Byte 0x46 carries tone table 2 and step code 6. Receive N is 0x81B1 = 33201, so 33201 x
  // 0.00625 x 2 + 45 = 460.0125. Byte 0x70 holds the digital kind in bits 7-6, STE in bit 5 and
  // the carrier control timer in bit 4, with nothing in the value's high nibble.
  put_block(image, 1, Block{0x46, 0x81, 0xB1, 0xE8, 0x03, 0x06, 0x91, 0x51, 0xA5, 0x70});
  const Personality p = decode(image, record_for(3, 1));
  const ConstChannelRecord c = p.channel(1);
  EXPECT_DOUBLE_EQ(c.rx_freq(), 460.0125);
  EXPECT_DOUBLE_EQ(c.tx_freq(), 465.0125);
  // 0xA3E8 is tone (0x8000), the 6.25 kHz flag (0x2000) and value 0x3E8. 0x70A5 is digital
  // (0x4000), the same flag, STE (0x1000) and value 0x0A5. Flags 0x000E are the timer (8), Seqcall
  // (4) and table 2.
  EXPECT_EQ(c.rx_squelch().word(), 0xA3E8);
  EXPECT_EQ(c.tx_squelch().word(), 0x70A5);
  EXPECT_EQ(c.channel_flags().word(), 0x000E);
}

TEST(ChannelDecoding, StepStateCarriesAcrossWordsAndChannels) {
  // Frequencies in band 1 (multiplier 1). Each row is one channel; the step flag of each
  // squelch word is the one in force after that direction's word.
  struct Row {
    Block block;
    double rx_mhz, tx_mhz;
    bool rx_6k25, tx_6k25;
  };
  const Row rows[] = {
      // Before any 5 or 6: code 7 uses the 5 kHz default.
      {{0x07, 0x9C, 0x40, 0, 0, 0x00, 0x00, 0x00, 0, 0}, 155.0, 0.0, false, false},
      // Receive at 6.25 kHz, transmit code 7 follows it.
      {{0x06, 0x9C, 0x40, 0, 0, 0x07, 0x9C, 0x40, 0, 0}, 205.0, 250.0, true, true},
      // Absent receive word keeps 6.25 for its squelch word; code 0 transmit takes it too.
      {{0x05, 0x00, 0x00, 0, 0, 0x00, 0x8C, 0xA0, 0, 0}, 0.0, 225.0, true, true},
      // Transmit at 5 kHz switches back; it carries into the next channel.
      {{0x06, 0x8C, 0xA0, 0, 0, 0x05, 0x8C, 0xA0, 0, 0}, 180.0, 180.0, true, false},
      {{0x00, 0x9C, 0x40, 0, 0, 0x00, 0x00, 0x00, 0, 0}, 155.0, 0.0, false, false},
  };
  // The five rows share one image because the carried step lives only for one decode_channels
  // call. Decoded separately, row 3 would start from 5 kHz and its transmit word would give 36000
  // x 0.005 = 180, not 225.
  RadioImage image;
  for (int j = 0; j < 5; ++j)
    put_block(image, j + 1, rows[j].block);
  const Personality p = decode(image, record_for(1, 1));
  for (int j = 0; j < 5; ++j) {
    const ConstChannelRecord c = p.channel(j + 1);
    EXPECT_DOUBLE_EQ(c.rx_freq(), rows[j].rx_mhz) << "channel " << j + 1;
    EXPECT_DOUBLE_EQ(c.tx_freq(), rows[j].tx_mhz) << "channel " << j + 1;
    EXPECT_EQ(c.rx_squelch().step_6k25(), rows[j].rx_6k25) << "channel " << j + 1;
    EXPECT_EQ(c.tx_squelch().step_6k25(), rows[j].tx_6k25) << "channel " << j + 1;
  }
}

TEST(SquelchWord, FromValueAndSquelchBytes) {
  struct Case {
    std::uint8_t lo, hi;
    SquelchKind kind;
    std::uint16_t value;
    const char* what;
  };
  // The high byte gives its low nibble to the value and its top two bits to the kind: 0xE8 with
  // 0x03 is 0x3E8 = 1000. The value is tested first, so a zero value gives none even with a
  // digital or inverted kind code.
  const Case cases[] = {
      {0xE8, 0x03, SquelchKind::tone, 1000, "100.0 Hz tone"},
      {0xE8, 0x83, SquelchKind::tone, 1000, "kind code 10 reads as tone"},
      {0xE8, 0x23, SquelchKind::tone, 1000, "STE bit is not part of the word here"},
      {0x00, 0x40, SquelchKind::none, 0, "value 0 is no squelch whatever the kind code"},
      {0x00, 0xC0, SquelchKind::none, 0, "value 0 with kind code 11"},
      {0x13, 0x40, SquelchKind::digital, 0x013, "digital code"},
      {0x13, 0xC0, SquelchKind::inverted, 0x013, "inverted digital code"},
      {0x00, 0x45, SquelchKind::digital, 0x500, "value only in the high nibble"},
      {0xFF, 0x1F, SquelchKind::tone, 0xFFF, "bit 4 is not part of the value"},
  };
  for (const auto& c : cases) {
    // Starts from an empty word, so the false STE in the 0x23 row shows that this function does
    // not read that bit; decode_channels adds it afterwards.
    const SquelchWord w = decode_squelch_word(c.lo, c.hi, SquelchWord());
    EXPECT_EQ(w.kind(), c.kind) << c.what;
    EXPECT_EQ(w.value(), c.value) << c.what;
    EXPECT_FALSE(w.ste()) << c.what;
  }
  // Step and STE bits already in the word survive.
  EXPECT_EQ(decode_squelch_word(0xE8, 0x03, SquelchWord(0x3FFF)).word(), 0xB3E8);
}

TEST(ChannelDecoding, SteAndCarrierControlTimerBits) {
  struct Case {
    std::uint8_t rx_hi, tx_hi;
    bool rx_ste, tx_ste, cct;
  };
  const Case cases[] = {
      {0x23, 0x00, true, false, false},
      {0x00, 0x20, false, true, false},
      {0x00, 0x10, false, false, true},
      {0x10, 0x00, false, false, false},  // bit 4 of the receive byte means nothing
      {0xFF, 0xFF, true, true, true},
  };
  for (const auto& c : cases) {
    RadioImage image;
    // Both frequency words are absent here, yet STE and the timer bit must still be decoded: they
    // do not depend on a channel having a frequency.
    put_block(image, 1, Block{0, 0, 0, 0xE8, c.rx_hi, 0, 0, 0, 0xE8, c.tx_hi});
    const Personality p = decode(image, record_for(1, 1));
    const ConstChannelRecord ch = p.channel(1);
    EXPECT_EQ(ch.rx_squelch().ste(), c.rx_ste) << std::hex << int(c.rx_hi) << " " << int(c.tx_hi);
    EXPECT_EQ(ch.tx_squelch().ste(), c.tx_ste) << std::hex << int(c.rx_hi) << " " << int(c.tx_hi);
    EXPECT_EQ(ch.channel_flags().channel_cct(), c.cct)
        << std::hex << int(c.rx_hi) << " " << int(c.tx_hi);
  }
}

TEST(ChannelDecoding, DecodeLettersByToneTableAndFormat) {
  struct Case {
    int table;  // tone table number in bits 6-5 of the receive byte
    bool jx;    // that table's format flag
    std::uint8_t decode_flags;
    std::uint16_t flags;
    const char* what;
  };
  // These are the letter bits in the flags word. The low bits of the expected values are the table
  // number plus 4 for Seqcall decode, so 0x0006 is table 2 with Seqcall on.
  constexpr std::uint16_t S = 0x10, Q = 0x20, I = 0x40, G = 0x80;
  const Case cases[] = {
      {2, true, 0x0F, 0x0006 | S | G | Q | I, "JX: bit 2 is S, bit 1 is G"},
      {2, true, 0x02, 0x0006 | G, "JX: bit 1 alone"},
      {2, false, 0x0F, 0x0006 | G | Q | I, "not JX: bit 2 is G, bit 1 unread"},
      {2, false, 0x02, 0x0006, "not JX: bit 1 alone gives nothing"},
      {0, true, 0x0F, Q | I, "no tone table: only Q and I, no Seqcall"},
      {3, false, 0x08, 0x0007 | Q, "table 3"},
      {1, false, 0x01, 0x0005 | I, "table 1"},
      {1, false, 0xF0, 0x0005, "bits 7-4 mean nothing"},
  };
  for (const auto& c : cases) {
    RadioImage image;
    image.set_byte(256, static_cast<std::uint8_t>(c.table << 5));
    image.set_byte(96, c.decode_flags);
    Personality p = record_for(1, 1);
    // All three tables get the same format, so these cases cannot tell whose flag was used; the
    // next test gives the tables different ones.
    for (int t = 1; t <= 3; ++t)
      p.set_jx_format(t, c.jx);
    EXPECT_EQ(decode(image, p).channel(1).channel_flags().word(), c.flags) << c.what;
  }
}

// Both channels have the same decode byte, 0x04. Only the format of the table each one names
// differs, so that bit must come out as G for channel 1 and as S for channel 2.
TEST(ChannelDecoding, FormatFlagOfTheChannelsOwnTable) {
  RadioImage image;
  image.set_byte(256, 1 << 5);  // channel 1: table 1, not JX
  image.set_byte(266, 2 << 5);  // channel 2: table 2, JX
  image.set_byte(96, 0x04);
  image.set_byte(97, 0x04);
  Personality p = record_for(1, 1);
  p.set_jx_format(2, true);
  const Personality out = decode(image, p);
  EXPECT_TRUE(out.channel(1).channel_flags().decode_g());
  EXPECT_FALSE(out.channel(1).channel_flags().decode_s());
  EXPECT_TRUE(out.channel(2).channel_flags().decode_s());
  EXPECT_FALSE(out.channel(2).channel_flags().decode_g());
}

// Fills every channel block with data, and the decode flags and tone table area (where
// flags of channels above 16 would sit if they had any) with ones.
RadioImage image_full_of_channels() {
  RadioImage image;
  for (std::size_t i = 96; i < 256; ++i)
    image.set_byte(i, 0xFF);
  for (int j = 1; j <= 128; ++j) {
    // 0x65 is tone table 3 with step code 5, and N 40000 is 200 MHz, or 155 on receive in band 1.
    // The nonzero data in all 128 blocks makes a decode past the model's count visible.
    put_block(image, j, Block{0x65, 0x9C, 0x40, 0xE8, 0x23, 0x05, 0x9C, 0x40, 0xA5, 0x70});
  }
  return image;
}

// Looks at the raw bytes, so a stray write shows up whichever field it lands in. Records count
// from 1 and are 22 bytes apart from byte 402: record 3 starts at 446.
bool record_is_zero(const Personality& p, int record) {
  for (std::size_t i = 0; i < channel_record_size; ++i) {
    if (p.bytes()[402 + 22 * static_cast<std::size_t>(record - 1) + i] != 0) return false;
  }
  return true;
}

TEST(ChannelDecoding, OnlyTheModelsChannelsAreDecoded) {
  // Pairs of model index and channel count; the counts do not rise with the index. The records
  // above the count must stay zero, as in a new Personality.
  const std::pair<std::uint8_t, int> models[] = {{0, 2}, {3, 4}, {1, 16}, {2, 128}};
  const RadioImage image = image_full_of_channels();
  for (const auto& [model, count] : models) {
    const Personality p = decode(image, record_for(1, model));
    for (int j = 1; j <= 128; ++j) {
      if (j <= count) {
        EXPECT_DOUBLE_EQ(p.channel(j).rx_freq(), 155.0) << "model " << int(model) << " ch " << j;
        EXPECT_DOUBLE_EQ(p.channel(j).tx_freq(), 200.0) << "model " << int(model) << " ch " << j;
      } else {
        EXPECT_TRUE(record_is_zero(p, j)) << "model " << int(model) << " record " << j;
      }
    }
  }
}

// Model 2 is used because it has channels beyond 16. Those keep table 3, Seqcall and the timer bit
// (3 + 4 + 8 = 0x0F), which come from their own blocks, and lack only the letters.
TEST(ChannelDecoding, ChannelsAboveSixteenGetNoDecodeLetters) {
  const Personality p = decode(image_full_of_channels(), record_for(1, 2));
  // Table 3, not in JX format: bit 2 of 0xFF is G, plus Q and I.
  EXPECT_EQ(p.channel(16).channel_flags().word(), 0x000F | 0x80 | 0x20 | 0x40);
  for (int j = 17; j <= 128; ++j) {
    EXPECT_EQ(p.channel(j).channel_flags().word(), 0x000F) << "channel " << j;
  }
}

}  // namespace
}  // namespace radioprog
