#include "image_builder.hpp"

#include "channel_encoding.hpp"
#include "tone_encoding.hpp"

namespace radioprog {

namespace {

constexpr std::uint8_t image_marker = 0x2A;
constexpr std::uint16_t default_scan_hang_ms = 2000;
constexpr std::size_t channel_decode_flags_offset = 95;  // byte 95 + j for channel j
constexpr int channels_with_decode_flags = 16;

// Band code in the high nibble (band index + 2; nothing for codes the radio lacks) and the
// carrier control timer code in the low one: the timer minus 1, or 0xF for no timer. The
// timer code is combined into the byte as the radio's loader did, so a timer above 15 (refused
// by check_loadable) runs into the band nibble.
std::uint8_t band_and_timer_byte(const Personality& p) {
  std::uint8_t byte =
      p.band_index() <= 5 ? static_cast<std::uint8_t>((p.band_index() + 2) << 4) : 0;
  if (p.carrier_control_timer() == 0) {
    byte |= 0x0F;
  } else {
    byte = static_cast<std::uint8_t>(byte | (p.carrier_control_timer() - 1));
  }
  return byte;
}

std::uint8_t option_byte(const Personality& p) {
  std::uint8_t byte = 0;
  if (p.option_select() == 2) byte = 0x80;  // fixed
  if (p.option_select() == 3) byte = 0xC0;  // selected channel; 0 and 1 are front programmable
  if (p.on_hook_tx_rec_ch()) byte |= 0x20;
  if (!p.hang_after_ptt_release()) byte |= 0x10;
  if (!p.scan_for_squelchsentry()) byte |= 0x08;
  return byte;
}

// Which decode letters a channel carries depends on its tone table: with a table in JX format
// bit 2 is S and bit 1 is G, with another table bit 2 is G; Q and I always go.
std::uint8_t channel_decode_flags(const Personality& p, ChannelFlags f) {
  std::uint8_t byte = 0;
  if (const int t = f.tone_table_number(); t != 0) {
    if (p.jx_format(t)) {
      if (f.decode_s()) byte |= 0x04;
      if (f.decode_g()) byte |= 0x02;
    } else if (f.decode_g()) {
      byte |= 0x04;
    }
  }
  if (f.decode_q()) byte |= 0x08;
  if (f.decode_i()) byte |= 0x01;
  return byte;
}

}  // namespace

RadioImage build_radio_image(const Personality& personality) {
  RadioImage image;  // all zero
  auto& bytes = image.bytes();
  const std::optional<int> channel_count = model_channel_count(personality.model_index());

  bytes[0] = image_marker;
  bytes[1] = band_and_timer_byte(personality);
  bytes[4] = static_cast<std::uint8_t>(channel_count.value_or(0));
  bytes[5] = option_byte(personality);
  for (int mode = 1; mode <= mode_count; ++mode) {
    const std::size_t entry = 16 + 4 * static_cast<std::size_t>(mode - 1);
    bytes[entry + 0] = personality.mode_byte_a(mode);
    bytes[entry + 1] = personality.mode_byte_b(mode);
    bytes[entry + 2] = personality.mode_byte_c(mode);
    bytes[entry + 3] = personality.mode_channel(mode);
  }
  bytes[6] = 7;
  bytes[7] = 1;
  bytes[8] = 1;
  bytes[9] = 0;
  const std::uint16_t scan_hang =
      personality.scan_hang_ms() != 0 ? personality.scan_hang_ms() : default_scan_hang_ms;
  image.set_u16_be(13, scan_hang);

  // Decode flags for channels 1 to 16 whatever the radio's channel count.
  for (int j = 1; j <= channels_with_decode_flags; ++j) {
    bytes[channel_decode_flags_offset + static_cast<std::size_t>(j)] =
        channel_decode_flags(personality, personality.channel(j).channel_flags());
  }

  // Only 2- and 16-channel radios have tone tables.
  if (personality.model_index() == 0 || personality.model_index() == 1) {
    Personality sent = personality;
    apply_tone_d_rule(sent);
    encode_tone_tables(sent, image);
  }

  for (int j = 1; j <= channel_count.value_or(0); ++j) {
    encode_channel(personality, j, personality.band_index(), image);
  }
  return image;
}

}  // namespace radioprog
