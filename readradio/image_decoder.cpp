#include "image_decoder.hpp"

#include "channel_decoding.hpp"
#include "extended_real.hpp"

namespace radioprog {

namespace {

// Radio-wide bytes of the image.
constexpr std::size_t band_timer_byte = 1;
constexpr std::size_t channel_count_byte = 4;
constexpr std::size_t option_byte = 5;
constexpr std::size_t scan_hang_bytes = 13;  // high byte first
constexpr std::size_t mode_table_offset = 16;
constexpr std::size_t mode_entry_size = 4;

// Tone table block t (0-2) at 112 + 48 t: format byte at +7, tone entries of 10 bytes from +8.
constexpr std::size_t tone_blocks_offset = 112;
constexpr std::size_t tone_block_size = 48;
constexpr std::size_t format_byte_in_block = 7;
constexpr std::size_t first_entry_in_block = 8;
constexpr std::size_t tone_entry_size = 10;
constexpr std::size_t fine_byte_in_entry = 8;

// One period count is six ticks of the radio's tone timer.
constexpr double tone_tick_seconds = 1.0852e-06;

constexpr std::uint8_t no_timer_code = 15;

bool bit(std::uint8_t byte, int n) {
  return (byte >> n) & 1;
}

void decode_identification(const RadioId& radio_id, Personality& record) {
  record.set_software_id(radio_id[2], radio_id[3]);
}

void decode_band_and_timer(const RadioImage& image, Personality& record) {
  const std::uint8_t b = image.byte(band_timer_byte);
  const int band_code = b >> 4;
  if (band_code >= 2 && band_code <= 7)
    record.set_band_index(static_cast<std::uint8_t>(band_code - 2));
  const std::uint8_t timer_code = b & 0x0F;
  record.set_carrier_control_timer(
      timer_code == no_timer_code ? std::uint8_t{0} : static_cast<std::uint8_t>(timer_code + 1));
}

void decode_model(const RadioImage& image, Personality& record) {
  switch (image.byte(channel_count_byte)) {
    case 2:
      record.set_model_index(0);
      break;
    case 4:
      record.set_model_index(3);
      break;
    case 16:
      record.set_model_index(1);
      break;
    case 128:
      record.set_model_index(2);
      break;
    default:
      break;  // left at 0, the 2-channel radio
  }
}

void decode_options(const RadioImage& image, Personality& record) {
  const std::uint8_t b = image.byte(option_byte);
  record.set_option_select(static_cast<std::uint8_t>(b >> 6));
  record.set_option(OptionBit::on_hook_tx_rec_ch, bit(b, 5));
  // The radio stores these two as "no hang" and "no scan".
  record.set_option(OptionBit::hang_after_ptt_release, !bit(b, 4));
  record.set_option(OptionBit::scan_for_squelchsentry, !bit(b, 3));
}

void decode_tone_tables(const RadioImage& image, Personality& record) {
  for (int t = 0; t < tone_table_count; ++t) {
    const std::size_t b = tone_blocks_offset + tone_block_size * static_cast<std::size_t>(t);
    const int table = t + 1;
    record.set_jx_format(table, image.byte(b + format_byte_in_block) == 0);
    for (int k = 0; k < tones_per_table; ++k) {
      const std::size_t s =
          b + first_entry_in_block + tone_entry_size * static_cast<std::size_t>(k);
      const unsigned fine = image.byte(s + fine_byte_in_entry) >> 4;
      record.set_tone(table, k, tone_from_entry(image.u16_le(s), fine));
    }
  }
}

void decode_mode_table(const RadioImage& image, Personality& record) {
  for (int mode = 1; mode <= mode_count; ++mode) {
    const std::size_t e = mode_table_offset + mode_entry_size * static_cast<std::size_t>(mode - 1);
    record.set_mode_byte_a(mode, image.byte(e + 0));
    record.set_mode_byte_b(mode, image.byte(e + 1));
    record.set_mode_byte_c(mode, image.byte(e + 2));
    record.set_mode_channel(mode, image.byte(e + 3));
  }
}

}  // namespace

double tone_from_entry(std::uint16_t period_word, unsigned fine) {
  if (period_word == 0) return 0.0;
  // M = count + 1 = 65536 - W, taken unsigned: words 0x0001-0x8000 are very low tones rather
  // than negative ones. M and -r are whole numbers, exact as doubles.
  const double m = static_cast<double>(65536U - period_word);
  const double minus_r = -static_cast<double>(fine);
  // a = -r / 6, p = (M + a) x tick, tone = (1 / p) / 6: each step rounded to double by the
  // exact double operations, so that every target gives the same bits (an x87 unit computing
  // `(m + a) * tick` itself keeps more bits and gives another last bit for many entries).
  const double a = double_quotient(minus_r, 6.0);
  const double p = double_product(double_sum(m, a), tone_tick_seconds);
  if (p == 0.0) return 0.0;
  return double_quotient(double_quotient(1.0, p), 6.0);
}

Personality personality_from_image(const RadioImage& image, const RadioId& radio_id) {
  Personality record;
  decode_identification(radio_id, record);
  decode_band_and_timer(image, record);
  decode_model(image, record);
  decode_options(image, record);
  record.set_scan_hang_ms(image.u16_be(scan_hang_bytes));
  // Only the 2- and 16-channel radios have tone tables; the channels read their format flags.
  if (record.model_index() == 0 || record.model_index() == 1) decode_tone_tables(image, record);
  decode_channels(image, record);
  decode_mode_table(image, record);
  return record;
}

}  // namespace radioprog
