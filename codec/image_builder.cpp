#include "codec/image_builder.hpp"

#include "codec/channel_encoding.hpp"
#include "codec/tone_encoding.hpp"

namespace radioprog {

namespace {

constexpr std::uint16_t default_scan_hang_ms = 2000;

using image_bits::with_bit;

// Band code in the high nibble (band index + 2; nothing for codes the radio lacks) and the
// carrier control timer code in the low one: the timer minus 1, or 0xF for no timer. The
// timer code is combined into the byte as the radio's loader did, so a timer above 15 (refused
// by check_loadable) runs into the band nibble.
std::uint8_t band_and_timer_byte(const Personality& p) {
  std::uint8_t byte =
      p.band_index() <= 5
          ? static_cast<std::uint8_t>((p.band_index() + band_code_bias) << band_code_shift)
          : 0;
  if (p.carrier_control_timer() == 0) {
    byte |= no_timer_code;
  } else {
    byte = static_cast<std::uint8_t>(byte | (p.carrier_control_timer() - 1));
  }
  return byte;
}

std::uint8_t option_byte(const Personality& p) {
  std::uint8_t code = option_select_front_programmable;  // for 0 and 1
  if (p.option_select() == 2) code = option_select_fixed;
  if (p.option_select() == 3) code = option_select_selected_channel;
  auto byte = static_cast<std::uint8_t>(code << option_select_shift);
  byte = with_bit(byte, on_hook_tx_rec_ch_bit, p.on_hook_tx_rec_ch());
  byte = with_bit(byte, no_hang_after_ptt_bit, !p.hang_after_ptt_release());
  byte = with_bit(byte, no_scan_squelchsentry_bit, !p.scan_for_squelchsentry());
  return byte;
}

// Which decode letters a channel carries depends on its tone table: with a table in JX format
// bit 2 is S and bit 1 is G, with another table bit 2 is G; Q and I always go.
std::uint8_t channel_decode_flags(const Personality& p, ChannelFlags f) {
  std::uint8_t byte = 0;
  if (const int t = f.tone_table_number(); t != 0) {
    if (p.jx_format(t)) {
      byte = with_bit(byte, decode_s_bit_jx, f.decode_s());
      byte = with_bit(byte, decode_g_bit_jx, f.decode_g());
    } else {
      byte = with_bit(byte, decode_g_bit, f.decode_g());
    }
  }
  byte = with_bit(byte, decode_q_bit, f.decode_q());
  byte = with_bit(byte, decode_i_bit, f.decode_i());
  return byte;
}

}  // namespace

RadioImage build_radio_image(const Personality& personality) {
  RadioImage image;  // all zero
  const std::optional<ModelFacts> model = model_facts(personality.model_index());
  const int channel_count = model ? model->channel_count : 0;

  const RadioWide wide = image.radio_wide();
  wide.set_marker();
  wide.set_band_and_timer(band_and_timer_byte(personality));
  wide.set_channel_count(static_cast<std::uint8_t>(channel_count));
  wide.set_option_byte(option_byte(personality));
  for (int mode = 1; mode <= mode_count; ++mode) {
    wide.set_mode_entry(mode, personality.mode_byte_a(mode), personality.mode_byte_b(mode),
                        personality.mode_byte_c(mode), personality.mode_channel(mode));
  }
  wide.set_constants();
  wide.set_scan_hang_ms(personality.scan_hang_ms() != 0 ? personality.scan_hang_ms()
                                                        : default_scan_hang_ms);

  // Decode flags for channels 1 to 16 whatever the radio's channel count.
  for (int j = 1; j <= decode_flag_channels; ++j) {
    wide.set_decode_flags(
        j, channel_decode_flags(personality, personality.channel(j).channel_flags()));
  }

  if (model && model->tone_tables) {
    Personality sent = personality;
    apply_tone_d_rule(sent);
    encode_tone_tables(sent, image);
  }

  for (int j = 1; j <= channel_count; ++j) {
    encode_channel(personality, j, personality.band_index(), image);
  }
  return image;
}

}  // namespace radioprog
