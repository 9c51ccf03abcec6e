#include "codec/channel_decoding.hpp"

#include <stdexcept>

#include "codec/extended_real.hpp"
#include "format/bands.hpp"

namespace radioprog {

namespace {

// The receive half holds the receive frequency moved by 45 MHz: below it in the VHF bands,
// above it otherwise. A receive frequency that comes out at 45 MHz or less means none.
constexpr double receive_offset_mhz_vhf = -45.0;
constexpr double receive_offset_mhz_uhf = 45.0;
// 45.0 + 5e-06, written as the one double it rounds to, so that no target folds the sum with
// more bits.
constexpr double receive_floor_mhz = 45.000005;

using image_bits::bit;

ChannelFlags with_decode_letters(ChannelFlags flags, std::uint8_t decode_byte, int tone_table,
                                 const Personality& record) {
  if (tone_table != 0) {
    if (record.jx_format(tone_table)) {
      flags = flags.with_decode_s(bit(decode_byte, decode_s_bit_jx))
                  .with_decode_g(bit(decode_byte, decode_g_bit_jx));
    } else {
      flags = flags.with_decode_g(bit(decode_byte, decode_g_bit));
    }
  }
  return flags.with_decode_q(bit(decode_byte, decode_q_bit))
      .with_decode_i(bit(decode_byte, decode_i_bit));
}

}  // namespace

double decode_frequency_word(const ConstChannelBlockHalf& half, double multiplier,
                             CarriedStep& carried) {
  const std::uint32_t divisor = half.divisor();
  if (divisor / 128 == 0) return 0.0;
  switch (half.step_code()) {
    case step_code_5k:
      carried = {0.005, false};
      break;
    case step_code_6k25:
      carried = {0.00625, true};
      break;
    default:
      break;  // no raster of its own: the carried one applies
  }
  // (N x step) x multiplier, each product rounded to double by the exact double operations, so
  // that every target gives the same bits (see double_product).
  const double n = static_cast<double>(divisor);
  return double_product(double_product(n, carried.step_mhz), multiplier);
}

double receive_frequency_of_word(double word_mhz, std::uint8_t band_index) {
  const double offset = is_vhf_band(band_index) ? receive_offset_mhz_vhf : receive_offset_mhz_uhf;
  const double rx = double_sum(word_mhz, offset);
  return rx <= receive_floor_mhz ? 0.0 : rx;
}

SquelchWord decode_squelch_word(std::uint8_t lo, std::uint8_t hi, SquelchWord word) {
  const auto value = static_cast<std::uint16_t>(((hi & squelch_value_high_mask) << 8) | lo);
  SquelchKind kind = SquelchKind::none;
  if (value != 0) {
    switch (hi >> squelch_kind_shift) {
      case squelch_kind_digital:
        kind = SquelchKind::digital;
        break;
      case squelch_kind_inverted:
        kind = SquelchKind::inverted;
        break;
      default:  // 00, and 10 which the writer never sends
        kind = SquelchKind::tone;
        break;
    }
  }
  return word.with_value(value).with_kind(kind);
}

void decode_channels(const RadioImage& image, Personality& record) {
  const int count = model_channel_count(record.model_index()).value_or(0);
  const double multiplier = decoding_band_multiplier(record.band_index());

  CarriedStep carried;
  for (int j = 1; j <= count; ++j) {
    const ConstChannelBlock block = image.channel_block(j);
    ChannelRecord channel = record.channel(j);
    const int tone_table = block.tone_table_number();

    ChannelFlags flags = channel.channel_flags();
    if (j <= decode_flag_channels) {
      flags = with_decode_letters(flags, image.radio_wide().decode_flags(j), tone_table, record);
    }

    channel.set_rx_freq(receive_frequency_of_word(
        decode_frequency_word(block.receive(), multiplier, carried), record.band_index()));
    SquelchWord rx_squelch = channel.rx_squelch().with_step_6k25(carried.step_6k25);

    if (tone_table != 0) {
      flags = flags.with_tone_table_number(tone_table).with_seqcall_decode(true);
    } else {
      flags = flags.with_seqcall_decode(false);
    }

    channel.set_tx_freq(decode_frequency_word(block.transmit(), multiplier, carried));
    SquelchWord tx_squelch = channel.tx_squelch().with_step_6k25(carried.step_6k25);

    const auto rx_half = block.receive();
    const auto tx_half = block.transmit();
    rx_squelch =
        decode_squelch_word(rx_half.squelch_value_byte(), rx_half.squelch_byte(), rx_squelch);
    tx_squelch =
        decode_squelch_word(tx_half.squelch_value_byte(), tx_half.squelch_byte(), tx_squelch);

    flags = flags.with_channel_cct(block.channel_cct());
    channel.set_rx_squelch(rx_squelch.with_ste(rx_half.ste()));
    channel.set_tx_squelch(tx_squelch.with_ste(tx_half.ste()));
    channel.set_channel_flags(flags);
  }
}

}  // namespace radioprog
