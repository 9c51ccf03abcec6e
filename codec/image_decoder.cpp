#include "codec/image_decoder.hpp"

#include "codec/channel_decoding.hpp"
#include "codec/extended_real.hpp"

namespace radioprog {

namespace {

// One period count is six ticks of the radio's tone timer.
constexpr double tone_tick_seconds = 1.0852e-06;

void decode_identification(const RadioId& radio_id, Personality& record) {
  record.set_software_id(radio_id[2], radio_id[3]);
}

void decode_band_and_timer(const ConstRadioWide& wide, Personality& record) {
  const int band_code = wide.band_code();
  if (band_code >= band_code_bias && band_code <= band_code_bias + 5)
    record.set_band_index(static_cast<std::uint8_t>(band_code - band_code_bias));
  const std::uint8_t timer_code = wide.timer_code();
  record.set_carrier_control_timer(
      timer_code == no_timer_code ? std::uint8_t{0} : static_cast<std::uint8_t>(timer_code + 1));
}

void decode_model(const ConstRadioWide& wide, Personality& record) {
  // A count that is no model's leaves the code at 0, the 2-channel radio.
  if (const auto model = model_with_channel_count(wide.channel_count()))
    record.set_model_index(model->model_index);
}

void decode_options(const ConstRadioWide& wide, Personality& record) {
  record.set_option_select(wide.option_select_code());
  record.set_option(OptionBit::on_hook_tx_rec_ch, wide.on_hook_tx_rec_ch());
  // The radio stores these two as "no hang" and "no scan".
  record.set_option(OptionBit::hang_after_ptt_release, !wide.no_hang_after_ptt());
  record.set_option(OptionBit::scan_for_squelchsentry, !wide.no_scan_squelchsentry());
}

void decode_tone_tables(const RadioImage& image, Personality& record) {
  for (int table = 1; table <= tone_table_count; ++table) {
    const ConstToneTableBlock block = image.tone_table_block(table);
    record.set_jx_format(table, block.jx_format());
    for (int k = 0; k < tones_per_table; ++k) {
      const auto entry = block.entry(k);
      record.set_tone(table, k, tone_from_entry(entry.period_word(), entry.fine_adjustment()));
    }
  }
}

void decode_mode_table(const ConstRadioWide& wide, Personality& record) {
  for (int mode = 1; mode <= mode_count; ++mode) {
    record.set_mode_byte_a(mode, wide.mode_byte_a(mode));
    record.set_mode_byte_b(mode, wide.mode_byte_b(mode));
    record.set_mode_byte_c(mode, wide.mode_byte_c(mode));
    record.set_mode_channel(mode, wide.mode_channel(mode));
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
  const ConstRadioWide wide = image.radio_wide();
  decode_band_and_timer(wide, record);
  decode_model(wide, record);
  decode_options(wide, record);
  record.set_scan_hang_ms(wide.scan_hang_ms());
  // Only the 2- and 16-channel radios have tone tables; the channels read their format flags.
  if (model_has_tone_tables(record.model_index())) decode_tone_tables(image, record);
  decode_channels(image, record);
  decode_mode_table(wide, record);
  return record;
}

}  // namespace radioprog
