#include "channel_encoding.hpp"

#include "extended_real.hpp"

namespace radioprog {

namespace {

using X = ExtendedReal;

constexpr double receive_offset_mhz = 45.0;
constexpr double step_5k_mhz = 0.005;
constexpr double step_6k25_mhz = 0.00625;
constexpr double divisor_nudge = 5e-07;  // lifts quotients that land a hair below the raster
constexpr double high_transmit_mhz = 851.0;

// First byte of a half: divisor bit 16 in bit 7, step code in bits 2-0; bytes 1 and 2: divisor
// bits 15-8 and 7-0.
void store_half(const SynthesizerSetting& setting, std::uint8_t first_byte_extra,
                std::uint8_t* half) {
  const auto n = static_cast<std::uint64_t>(setting.divisor.value_or(0)) & 0x1FFFF;
  half[0] = static_cast<std::uint8_t>(first_byte_extra | ((n >> 16) << 7) | setting.step_code);
  half[1] = static_cast<std::uint8_t>((n >> 8) & 0xFF);
  half[2] = static_cast<std::uint8_t>(n & 0xFF);
}

// Squelch value and kind into the two squelch bytes of a half: value bits 7-0 in the first,
// value bits 11-8 in the low nibble of the second with the kind code in bits 7-6.
void store_squelch(SquelchWord word, std::uint8_t* value_byte, std::uint8_t* squelch_byte) {
  std::uint8_t kind_code = 0;
  switch (word.kind()) {
    case SquelchKind::none:
      return;
    case SquelchKind::digital:
      kind_code = 0x40;
      break;
    case SquelchKind::tone:
      kind_code = 0x00;
      break;
    case SquelchKind::inverted:
      kind_code = 0xC0;
      break;
  }
  *value_byte = static_cast<std::uint8_t>(word.value() & 0xFF);
  *squelch_byte =
      static_cast<std::uint8_t>(*squelch_byte | kind_code | ((word.value() >> 8) & 0x0F));
}

}  // namespace

double moved_receive_frequency(double rx_freq, std::uint8_t band_index) {
  const X rx(rx_freq);
  const X offset(receive_offset_mhz);
  return (band_index <= 1 ? rx + offset : rx - offset).to_double();
}

double band_multiplier(std::uint8_t band_index) {
  return band_index >= 2 && band_index <= 4 ? 2.0 : 1.0;
}

SynthesizerSetting synthesizer_setting(double f, bool step_6k25, std::uint8_t band_index) {
  SynthesizerSetting setting;
  double step = 0.0;
  // The step is chosen for f >= 47 MHz but the divisor computed only above it, so exactly
  // 47 MHz gets a step code and divisor 0.
  if (f >= lowest_frequency_mhz) {
    step = step_6k25 ? step_6k25_mhz : step_5k_mhz;
    setting.step_code = step_6k25 ? 6 : 5;
  }
  setting.divisor = 0;
  if (f > lowest_frequency_mhz) {
    setting.divisor =
        (X(f) / (X(step) * X(band_multiplier(band_index))) + X(divisor_nudge)).trunc_to_int64();
  }
  return setting;
}

void encode_channel(const Personality& personality, int j, std::uint8_t band_index,
                    RadioImage& image) {
  if (j < 1 || j > channel_record_count) return;
  const auto record = personality.channel(j);
  std::uint8_t* block = image.bytes().data() + channel_record_offset(j);
  const SquelchWord rx_squelch = record.rx_squelch();
  const SquelchWord tx_squelch = record.tx_squelch();
  const ChannelFlags flags = record.channel_flags();

  // Receive half first, then transmit half.
  const double rx = moved_receive_frequency(record.rx_freq(), band_index);
  store_half(synthesizer_setting(rx, rx_squelch.step_6k25(), band_index), 0, block + 0);
  const double tx = record.tx_freq();
  store_half(synthesizer_setting(tx, tx_squelch.step_6k25(), band_index),
             tx > high_transmit_mhz ? 0x10 : 0x00, block + 5);

  store_squelch(rx_squelch, block + 3, block + 4);
  store_squelch(tx_squelch, block + 8, block + 9);
  if (flags.channel_cct()) block[9] |= 0x10;
  // STE bits come from the words whatever their kind.
  if (rx_squelch.ste()) block[4] |= 0x20;
  if (tx_squelch.ste()) block[9] |= 0x20;
  // The tone table number reaches the block only with Seqcall decode on.
  if (flags.seqcall_decode()) {
    block[0] = static_cast<std::uint8_t>(block[0] | (flags.tone_table_number() << 5));
  }
}

}  // namespace radioprog
