#include "codec/channel_encoding.hpp"

#include "codec/extended_real.hpp"
#include "format/bands.hpp"

namespace radioprog {

namespace {

using X = ExtendedReal;

constexpr double receive_offset_mhz = 45.0;
constexpr double step_5k_mhz = 0.005;
constexpr double step_6k25_mhz = 0.00625;
constexpr double divisor_nudge = 5e-07;  // lifts quotients that land a hair below the raster
constexpr double high_transmit_mhz = 851.0;

// The squelch kind code of a word's kind; nothing for no squelch.
std::optional<std::uint8_t> squelch_kind_code(SquelchKind kind) {
  switch (kind) {
    case SquelchKind::none:
      return std::nullopt;
    case SquelchKind::digital:
      return squelch_kind_digital;
    case SquelchKind::tone:
      return squelch_kind_tone;
    case SquelchKind::inverted:
      return squelch_kind_inverted;
  }
  return std::nullopt;
}

// Step, divisor, squelch value and kind, and STE of one half.
void store_half(const SynthesizerSetting& setting, SquelchWord word, const ChannelBlockHalf& half) {
  half.set_frequency(setting.step_code,
                     static_cast<std::uint32_t>(
                         static_cast<std::uint64_t>(setting.divisor.value_or(0)) & divisor_mask));
  if (const auto kind = squelch_kind_code(word.kind())) half.set_squelch(*kind, word.value());
  // The STE bit comes from the word whatever its kind.
  if (word.ste()) half.set_ste(true);
}

}  // namespace

double moved_receive_frequency(double rx_freq, std::uint8_t band_index) {
  const X rx(rx_freq);
  const X offset(receive_offset_mhz);
  return (is_vhf_band(band_index) ? rx + offset : rx - offset).to_double();
}

double band_multiplier(std::uint8_t band_index) {
  return encoding_band_multiplier(band_index);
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
  const ChannelBlock block = image.channel_block(j);
  const SquelchWord rx_squelch = record.rx_squelch();
  const SquelchWord tx_squelch = record.tx_squelch();
  const ChannelFlags flags = record.channel_flags();

  // Receive half first, then transmit half.
  const double rx = moved_receive_frequency(record.rx_freq(), band_index);
  store_half(synthesizer_setting(rx, rx_squelch.step_6k25(), band_index), rx_squelch,
             block.receive());
  const double tx = record.tx_freq();
  store_half(synthesizer_setting(tx, tx_squelch.step_6k25(), band_index), tx_squelch,
             block.transmit());
  if (tx > high_transmit_mhz) block.set_high_transmit(true);
  if (flags.channel_cct()) block.set_channel_cct(true);
  // The tone table number reaches the block only with Seqcall decode on.
  if (flags.seqcall_decode()) block.set_tone_table_number(flags.tone_table_number());
}

}  // namespace radioprog
