// make_example_personalities <output folder>
//
// Writes the three example Personality files of this folder, built field by field with the
// Personality accessors, so that every byte of them is explained here:
//
//   uhf16.pers   16-channel radio, UHF 440 - 470. Radio text, a last-used stamp, every radio
//                option, three tone tables (table 1 in JX format), and channels with tones,
//                digital and inverted digital codes, STE, carrier control timer, Seqcall decode
//                with tone tables, and decode letters. Receive on 460.0125 MHz and up, transmit
//                5 MHz higher, on the 6.25 kHz raster.
//   vhf128.pers  128-channel radio, VHF 150 - 174: 8 modes of 16 channels in Fixed mode with a
//                mode table. Odd modes lie on the 5 kHz raster (simplex), even modes on the
//                6.25 kHz raster (transmit 600 kHz above receive).
//   vhf4.pers    4-channel radio, VHF 136 - 153, three channels on the 5 kHz raster and one
//                on the 6.25 kHz raster.
//
// The files are committed; a test runs this program into a scratch folder and compares, so
// regenerate them after any change here:
//   build/examples/make_example_personalities examples
//
// The squelch words follow the radio's conventions, as a read back from a radio gives them:
// the 6.25 kHz step flag of each word matches the raster of its direction's frequency, a tone
// table number is set only together with Seqcall decode, decode letter G only with a tone
// table, and decode letter S only with a tone table in JX format.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "codec/extended_real.hpp"
#include "format/personality.hpp"

namespace {

using radioprog::ChannelFlags;
using radioprog::Personality;
using radioprog::SquelchKind;
using radioprog::SquelchWord;

enum class Raster { k5, k6_25 };

// A frequency in MHz from a whole number of hertz: the double nearest to the exact value (the
// exact double quotient, so that every target writes the same files).
double mhz(std::int64_t hz) {
  return radioprog::double_quotient(static_cast<double>(hz), 1e6);
}

SquelchWord no_code(Raster r) {
  return SquelchWord().with_step_6k25(r == Raster::k6_25);
}

// A tone in tenths of a hertz (1000 = 100.0 Hz).
SquelchWord tone(Raster r, std::uint16_t tenths_hz, bool ste = false) {
  return no_code(r).with_kind(SquelchKind::tone).with_value(tenths_hz).with_ste(ste);
}

// A digital code by its stored value (19 is code 023).
SquelchWord digital(Raster r, std::uint16_t stored_value, bool ste = false) {
  return no_code(r).with_kind(SquelchKind::digital).with_value(stored_value).with_ste(ste);
}

SquelchWord inverted(Raster r, std::uint16_t stored_value, bool ste = false) {
  return no_code(r).with_kind(SquelchKind::inverted).with_value(stored_value).with_ste(ste);
}

void set_channel(Personality& p, int record, std::int64_t tx_hz, std::int64_t rx_hz, SquelchWord tx,
                 SquelchWord rx, ChannelFlags flags = ChannelFlags()) {
  auto ch = p.channel(record);
  ch.set_tx_freq(mhz(tx_hz));
  ch.set_rx_freq(mhz(rx_hz));
  ch.set_tx_squelch(tx);
  ch.set_rx_squelch(rx);
  ch.set_channel_flags(flags);
}

Personality uhf16() {
  Personality p;
  p.set_band_index(3);  // UHF 440 - 470
  p.set_model_index(1);
  p.set_carrier_control_timer(4);  // 2.0 minutes
  p.set_option(radioprog::OptionBit::hang_after_ptt_release, true);
  p.set_option(radioprog::OptionBit::scan_for_squelchsentry, true);
  p.set_option(radioprog::OptionBit::on_hook_tx_rec_ch, true);
  p.set_scan_hang_ms(3500);
  p.set_option_select(3);  // selected channel
  p.set_jx_format(1, true);
  const double tables[3][4] = {
      {1060.0, 1160.0, 1270.0, 1400.0},
      {1530.0, 1670.0, 1830.0, 2000.0},
      {2200.0, 2400.0, 2600.0, 0.0},
  };
  for (int t = 1; t <= 3; ++t) {
    for (int k = 0; k < 4; ++k)
      p.set_tone(t, k, tables[t - 1][k]);
  }
  p.set_last_used("3:15:87");
  p.set_software_id('K', '7');
  p.set_radio_text(1, "Example: 16-channel UHF radio");
  p.set_radio_text(2, "County road crew, base 460 MHz");
  p.set_radio_text(4, "Channels 9-16: spare, no codes");

  const Raster r = Raster::k6_25;
  const ChannelFlags none;
  // Receive 460.0125 MHz and up in 12.5 kHz steps (on the 6.25 kHz raster), transmit 5 MHz
  // above.
  auto rx_hz = [](int channel) { return 460'012'500 + 12'500 * std::int64_t{channel - 1}; };
  auto tx_hz = [&](int channel) { return rx_hz(channel) + 5'000'000; };
  // 1: 100.0 Hz both ways, Seqcall decode on table 1 (JX) with letters Q, S and G.
  set_channel(p, 1, tx_hz(1), rx_hz(1), tone(r, 1000), tone(r, 1000),
              none.with_tone_table_number(1)
                  .with_seqcall_decode(true)
                  .with_decode_q(true)
                  .with_decode_s(true)
                  .with_decode_g(true));
  // 2: 67.0 Hz out, 71.9 Hz in, carrier control timer.
  set_channel(p, 2, tx_hz(2), rx_hz(2), tone(r, 670), tone(r, 719), none.with_channel_cct(true));
  // 3: digital code 023 both ways with STE on transmit.
  set_channel(p, 3, tx_hz(3), rx_hz(3), digital(r, 19, true), digital(r, 19));
  // 4: inverted code 047 (stored value 19) in, code 116 out, decode letter I.
  set_channel(p, 4, tx_hz(4), rx_hz(4), digital(r, 48), inverted(r, 19), none.with_decode_i(true));
  // 5: 250.3 Hz out, no code in, Seqcall decode on table 2 (not JX) with letter G.
  set_channel(p, 5, tx_hz(5), rx_hz(5), tone(r, 2503), no_code(r),
              none.with_tone_table_number(2).with_seqcall_decode(true).with_decode_g(true));
  // 6: 136.5 Hz with STE both ways, carrier control timer.
  set_channel(p, 6, tx_hz(6), rx_hz(6), tone(r, 1365, true), tone(r, 1365, true),
              none.with_channel_cct(true));
  // 7: inverted digital code both ways, stored value 62 (the row of code 754): prints I116.
  set_channel(p, 7, tx_hz(7), rx_hz(7), inverted(r, 62), inverted(r, 62));
  // 8: code 331 (stored value 217) both ways, Seqcall decode on table 3, every allowed letter.
  set_channel(p, 8, tx_hz(8), rx_hz(8), digital(r, 217), digital(r, 217),
              none.with_tone_table_number(3)
                  .with_seqcall_decode(true)
                  .with_decode_q(true)
                  .with_decode_i(true)
                  .with_decode_g(true));
  for (int channel = 9; channel <= 16; ++channel) {
    set_channel(p, channel, tx_hz(channel), rx_hz(channel), no_code(r), no_code(r));
  }
  return p;
}

Personality vhf128() {
  Personality p;
  p.set_band_index(1);  // VHF 150 - 174
  p.set_model_index(2);
  p.set_carrier_control_timer(6);  // 3.0 minutes
  p.set_option(radioprog::OptionBit::scan_for_squelchsentry, true);
  p.set_scan_hang_ms(2000);
  p.set_option_select(2);  // fixed: each mode uses its channel from the mode table
  const std::uint8_t mode_channels[8] = {1, 3, 5, 16, 2, 8, 12, 4};
  for (int mode = 1; mode <= 8; ++mode)
    p.set_mode_channel(mode, mode_channels[mode - 1]);
  p.set_radio_text(1, "Example: 128-channel VHF radio");
  p.set_radio_text(2, "Fixed mode, 8 modes of 16");

  // The common tones, in tenths of a hertz.
  const std::uint16_t tones[16] = {670,  719,  770,  825,  885,  948,  1000, 1035,
                                   1072, 1109, 1148, 1188, 1230, 1273, 1318, 1365};
  for (int mode = 1; mode <= 8; ++mode) {
    const bool odd = mode % 2 == 1;
    const Raster r = odd ? Raster::k5 : Raster::k6_25;
    for (int channel = 1; channel <= 16; ++channel) {
      const int record = 16 * (mode - 1) + channel;
      // Mode m starts at 151.0 + 2 (m - 1) MHz: 15 kHz apart on the 5 kHz raster, or
      // 18.75 kHz apart on the 6.25 kHz raster.
      const std::int64_t base = 151'000'000 + 2'000'000 * std::int64_t{mode - 1};
      const std::int64_t rx = odd ? base + 15'000 * std::int64_t{channel - 1}
                                  : base + 6'250 + 18'750 * std::int64_t{channel - 1};
      const std::int64_t tx = odd ? rx : rx + 600'000;
      SquelchWord code = tone(r, tones[channel - 1]);
      if (channel == 15) code = digital(r, 19);   // code 023
      if (channel == 16) code = inverted(r, 83);  // inverted 624
      ChannelFlags flags;
      if (channel % 4 == 0) flags = flags.with_channel_cct(true);
      set_channel(p, record, tx, rx, code, code, flags);
    }
  }
  // The first 16 channels (mode 1) also carry decode letters; S needs a JX tone table, which
  // this model has none of.
  auto ch1 = p.channel(1);
  ch1.set_channel_flags(ch1.channel_flags().with_decode_q(true).with_decode_i(true));
  return p;
}

Personality vhf4() {
  Personality p;
  p.set_band_index(0);  // VHF 136 - 153
  p.set_model_index(3);
  p.set_carrier_control_timer(2);  // 1.0 minute
  p.set_radio_text(1, "Example: 4-channel VHF radio");
  const Raster k5 = Raster::k5;
  const Raster k6 = Raster::k6_25;
  set_channel(p, 1, 138'050'000, 138'050'000, tone(k5, 1273), tone(k5, 1273));
  set_channel(p, 2, 141'500'000, 146'500'000, digital(k5, 205, true), digital(k5, 205, true),
              ChannelFlags().with_channel_cct(true));
  set_channel(p, 3, 148'006'250, 148'006'250, no_code(k6), tone(k6, 885));
  set_channel(p, 4, 152'975'000, 152'975'000, inverted(k5, 31), inverted(k5, 31));
  return p;
}

bool write_personality(const std::filesystem::path& path, const Personality& p) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(p.bytes().data()),
            static_cast<std::streamsize>(p.bytes().size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_example_personalities: cannot write %s\n", path.string().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_example_personalities <output folder>\n");
    return 1;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ignored;  // a folder that cannot be made shows as a file that cannot be written
  std::filesystem::create_directories(folder, ignored);
  const bool ok = write_personality(folder / "uhf16.pers", uhf16()) &&
                  write_personality(folder / "vhf128.pers", vhf128()) &&
                  write_personality(folder / "vhf4.pers", vhf4());
  return ok ? 0 : 1;
}
