#include "channel_decoding.hpp"

#include "extended_real.hpp"

namespace radioprog {

namespace {

// The receive half holds the receive frequency moved by 45 MHz: below it in the VHF bands,
// above it otherwise. A receive frequency that comes out at 45 MHz or less means none.
constexpr double receive_offset_mhz_vhf = -45.0;
constexpr double receive_offset_mhz_uhf = 45.0;
// 45.0 + 5e-06, written as the one double it rounds to, so that no target folds the sum with
// more bits.
constexpr double receive_floor_mhz = 45.000005;

constexpr std::size_t decode_flags_base = 95;  // channel j's decode flags at byte 95 + j
constexpr int decode_flag_channels = 16;

bool bit(std::uint8_t byte, int n) {
  return (byte >> n) & 1;
}

bool is_vhf_band(std::uint8_t band_index) {
  return band_index <= 1;
}

// Tone table number of a channel, bits 6-5 of the receive half's first byte.
int tone_table_of(std::uint8_t first_byte) {
  return (first_byte >> 5) & 3;
}

ChannelFlags with_decode_letters(ChannelFlags flags, std::uint8_t decode_byte, int tone_table,
                                 const Personality& record) {
  if (tone_table != 0) {
    if (record.jx_format(tone_table)) {
      flags = flags.with_decode_s(bit(decode_byte, 2)).with_decode_g(bit(decode_byte, 1));
    } else {
      flags = flags.with_decode_g(bit(decode_byte, 2));
    }
  }
  return flags.with_decode_q(bit(decode_byte, 3)).with_decode_i(bit(decode_byte, 0));
}

}  // namespace

double decode_frequency_word(const RadioImage& image, std::size_t u, double multiplier,
                             CarriedStep& carried) {
  const std::uint8_t first = image.byte(u);
  const std::uint32_t divisor = (static_cast<std::uint32_t>(first >> 7) << 16) |
                                (static_cast<std::uint32_t>(image.byte(u + 1)) << 8) |
                                image.byte(u + 2);
  if (divisor / 128 == 0) return 0.0;
  switch (first & 7) {
    case 5:
      carried = {0.005, false};
      break;
    case 6:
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

SquelchWord decode_squelch_word(std::uint8_t lo, std::uint8_t hi, SquelchWord word) {
  const auto value = static_cast<std::uint16_t>(((hi & 0x0F) << 8) | lo);
  SquelchKind kind = SquelchKind::none;
  if (value != 0) {
    switch (hi >> 6) {
      case 1:
        kind = SquelchKind::digital;
        break;
      case 3:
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
  const bool vhf = is_vhf_band(record.band_index());
  const double multiplier = vhf ? 1.0 : 2.0;
  const double receive_offset = vhf ? receive_offset_mhz_vhf : receive_offset_mhz_uhf;

  CarriedStep carried;
  for (int j = 1; j <= count; ++j) {
    const std::size_t v = channel_record_offset(j);
    ChannelRecord channel = record.channel(j);
    const int tone_table = tone_table_of(image.byte(v));

    ChannelFlags flags = channel.channel_flags();
    if (j <= decode_flag_channels) {
      flags = with_decode_letters(
          flags, image.byte(decode_flags_base + static_cast<std::size_t>(j)), tone_table, record);
    }

    double rx = double_sum(decode_frequency_word(image, v, multiplier, carried), receive_offset);
    if (rx <= receive_floor_mhz) rx = 0.0;
    channel.set_rx_freq(rx);
    SquelchWord rx_squelch = channel.rx_squelch().with_step_6k25(carried.step_6k25);

    if (tone_table != 0) {
      flags = flags.with_tone_table_number(tone_table).with_seqcall_decode(true);
    } else {
      flags = flags.with_seqcall_decode(false);
    }

    channel.set_tx_freq(decode_frequency_word(image, v + 5, multiplier, carried));
    SquelchWord tx_squelch = channel.tx_squelch().with_step_6k25(carried.step_6k25);

    const std::uint8_t rx_squelch_byte = image.byte(v + 4);
    const std::uint8_t tx_squelch_byte = image.byte(v + 9);
    rx_squelch = decode_squelch_word(image.byte(v + 3), rx_squelch_byte, rx_squelch);
    tx_squelch = decode_squelch_word(image.byte(v + 8), tx_squelch_byte, tx_squelch);

    flags = flags.with_channel_cct(bit(tx_squelch_byte, 4));
    channel.set_rx_squelch(rx_squelch.with_ste(bit(rx_squelch_byte, 5)));
    channel.set_tx_squelch(tx_squelch.with_ste(bit(tx_squelch_byte, 5)));
    channel.set_channel_flags(flags);
  }
}

}  // namespace radioprog
