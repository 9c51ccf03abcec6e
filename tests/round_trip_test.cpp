// Round trips of random personalities: written into a radio and read back, they must come back
// as the radio holds them. Once in-process through the pure functions (image builder, Hex text,
// image decoder), for many personalities; once through the real writeradio and readradio
// programs and the simulated radio on a pseudo-terminal, for a few dozen.
//
// What does not come back, by design:
// - the fields the radio never holds: last_used, software_id, radio_text, options bits 6-15,
//   channel flag bits 8-15, the records above the model's channel count, and the tone tables
//   (and their format flags) of the 4- and 128-channel radios;
// - a scan hang time of 0 comes back as the 2000 ms the radio is sent in its place;
// - option select 1 (front programmable, like 0) comes back as 0;
// - tone D of a table not in JX format comes back as tone B, which the radio is sent instead;
// - tones come back within the radio's quantisation: a period within half a 1.0852 us tick;
// - the tone table number reaches the radio only with Seqcall decode, and Seqcall decode only
//   with a tone table; decode letters S and G only as far as the channel decode flags byte
//   holds them (see expected_read_back);
// - the step flag of a squelch word follows the frequency of its direction: for a channel
//   without that frequency it is the step of the last frequency before it;
// - band 5 frequencies: the reader counts that band on another multiplier and offset than the
//   writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iterator>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "codec/download_check.hpp"
#include "codec/image_builder.hpp"
#include "codec/image_decoder.hpp"
#include "codec/loadable_check.hpp"
#include "format/hex_text.hpp"
#include "format/personality.hpp"
#include "format/radio_image.hpp"
#include "link/radio_link.hpp"
#include "radiosim/simulated_radio.hpp"
#include "tests/program_run.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;
using testing_support::program_path;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::TempDir;
using testing_support::write_file;

// One tick of the radio's tone timer, in seconds.
constexpr double tone_tick_seconds = 1.0852e-06;

constexpr int decode_flag_channels = 16;

// ---------------------------------------------------------------------------------------------
// Random personalities.

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  std::uint64_t bits() { return engine_(); }
  // A whole number from lo to hi, both included.
  std::int64_t in(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(bits() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  bool chance(int percent) { return in(1, 100) <= percent; }
  double real(double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(bits() >> 11) / 9007199254740992.0);
  }

 private:
  std::mt19937_64 engine_;
};

struct BandRange {
  std::int64_t lowest_hz;
  std::int64_t highest_hz;
};

// The band as the report names it; band 5 has no name and no range of its own.
BandRange band_range(int band_index) {
  static constexpr BandRange ranges[] = {
      {136'000'000, 153'000'000}, {150'000'000, 174'000'000}, {403'000'000, 440'000'000},
      {440'000'000, 470'000'000}, {470'000'000, 512'000'000}, {200'000'000, 300'000'000},
  };
  return ranges[band_index];
}

bool is_uhf(int band_index) {
  return band_index >= 2 && band_index <= 4;
}

// A frequency in MHz on the raster the radio counts in: the step, twice over on UHF, where the
// divisor counts in double steps (the 45 MHz receive offset lies on every raster).
double raster_frequency(Random& random, int band_index, bool step_6k25) {
  const std::int64_t unit = (step_6k25 ? 6250 : 5000) * (is_uhf(band_index) ? 2 : 1);
  const BandRange range = band_range(band_index);
  const std::int64_t k = random.in((range.lowest_hz + unit - 1) / unit, range.highest_hz / unit);
  return static_cast<double>(k * unit) / 1e6;  // the double nearest the decimal value
}

SquelchWord random_squelch(Random& random, bool step_6k25) {
  const auto kind = static_cast<SquelchKind>(random.in(0, 3));
  const auto value = static_cast<std::uint16_t>(kind == SquelchKind::none ? 0 : random.in(1, 4095));
  return SquelchWord()
      .with_kind(kind)
      .with_value(value)
      .with_ste(random.chance(50))
      .with_step_6k25(step_6k25);
}

void random_bytes(Random& random, Personality& p, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    p.bytes()[i] = static_cast<std::uint8_t>(random.bits());
}

Personality random_personality(Random& random, int band_index, int model_index) {
  Personality p;
  p.set_options(static_cast<std::uint16_t>(random.bits()));
  p.set_carrier_control_timer(static_cast<std::uint8_t>(random.in(0, 15)));
  p.set_band_index(static_cast<std::uint8_t>(band_index));
  p.set_model_index(static_cast<std::uint8_t>(model_index));
  p.set_option_select(static_cast<std::uint8_t>(random.in(0, 3)));
  random_bytes(random, p, 6, 38);  // the mode table
  p.set_scan_hang_ms(static_cast<std::uint16_t>(random.chance(20) ? 0 : random.in(1, 65535)));
  for (int t = 1; t <= tone_table_count; ++t) {
    for (int k = 0; k < tones_per_table; ++k) {
      // Some tones in whole tenths of a hertz, as squelch and selective calling tones are.
      const double hz = random.real(30.0, 3000.0);
      p.set_tone(t, k, random.chance(25) ? 0.0 : random.chance(30) ? std::round(hz * 10) / 10 : hz);
    }
  }
  random_bytes(random, p, 136, 402);  // date, identification and text, which stay on the PC

  const int count = *model_channel_count(static_cast<std::uint8_t>(model_index));
  for (int j = 1; j <= channel_record_count; ++j) {
    ChannelRecord c = p.channel(j);
    if (j > count) {
      // Never loaded, never read back; only the flags of records up to 16 reach the image.
      const std::size_t record = 402 + channel_record_size * static_cast<std::size_t>(j - 1);
      random_bytes(random, p, record, record + channel_record_size);
      continue;
    }
    const bool rx_6k25 = random.chance(50);
    const bool tx_6k25 = random.chance(50);
    c.set_rx_freq(random.chance(5) ? 0.0 : raster_frequency(random, band_index, rx_6k25));
    c.set_tx_freq(random.chance(10) ? 0.0 : raster_frequency(random, band_index, tx_6k25));
    c.set_rx_squelch(random_squelch(random, rx_6k25));
    c.set_tx_squelch(random_squelch(random, tx_6k25));
    c.set_channel_flags(ChannelFlags(static_cast<std::uint16_t>(random.bits())));
  }
  return p;
}

// ---------------------------------------------------------------------------------------------
// What must come back.

SquelchWord squelch_read_back(SquelchWord loaded, bool carried_6k25) {
  // Kind 0 sends no value, and a value of 0 reads back as no squelch whatever its kind.
  const bool held = loaded.kind() != SquelchKind::none && loaded.value() != 0;
  return SquelchWord()
      .with_kind(held ? loaded.kind() : SquelchKind::none)
      .with_value(held ? loaded.value() : 0)
      .with_ste(loaded.ste())
      .with_step_6k25(carried_6k25);
}

ChannelFlags flags_read_back(ChannelFlags loaded, int j, const Personality& p,
                             const Personality& e) {
  const int table = loaded.tone_table_number();
  const int table_held = loaded.seqcall_decode() ? table : 0;
  ChannelFlags back = ChannelFlags()
                          .with_tone_table_number(table_held)
                          .with_seqcall_decode(table_held != 0)
                          .with_channel_cct(loaded.channel_cct());
  if (j > decode_flag_channels) return back;
  back = back.with_decode_q(loaded.decode_q()).with_decode_i(loaded.decode_i());
  if (table_held == 0) return back;  // S and G are read only for a channel with a tone table
  // The radio holds S and G (JX format) or G alone in the place of S, by the loaded format
  // flag; the reader reads them by the format flag it read back, which the 4- and 128-channel
  // radios do not hold.
  if (e.jx_format(table))
    return back.with_decode_s(loaded.decode_s()).with_decode_g(loaded.decode_g());
  return back.with_decode_g(p.jx_format(table) ? loaded.decode_s() : loaded.decode_g());
}

// The personality readradio gives for a radio loaded with `p`. Frequencies and tones are the
// loaded values; read_back_differences compares them within the radio's resolution.
Personality expected_read_back(const Personality& p) {
  Personality e;  // everything the radio does not hold stays zero
  const bool has_tone_tables = p.model_index() == 0 || p.model_index() == 1;
  e.set_options(static_cast<std::uint16_t>(p.options() & (has_tone_tables ? 0x3F : 0x07)));
  e.set_carrier_control_timer(p.carrier_control_timer());
  e.set_band_index(p.band_index());
  e.set_model_index(p.model_index());
  e.set_option_select(p.option_select() == 1 ? 0 : p.option_select());
  std::copy(p.bytes().begin() + 6, p.bytes().begin() + 38, e.bytes().begin() + 6);
  e.set_scan_hang_ms(p.scan_hang_ms() == 0 ? 2000 : p.scan_hang_ms());
  if (has_tone_tables) {
    for (int t = 1; t <= tone_table_count; ++t) {
      for (int k = 0; k < tones_per_table; ++k) {
        const double sent = k == 3 && !p.jx_format(t) ? p.tone(t, 1) : p.tone(t, k);
        e.set_tone(t, k, sent > 0.0 ? sent : 0.0);
      }
    }
  }
  bool carried_6k25 = false;  // before the first frequency the reader starts on 5 kHz
  const int count = *model_channel_count(p.model_index());
  for (int j = 1; j <= count; ++j) {
    const ConstChannelRecord in = p.channel(j);
    const ChannelRecord out = e.channel(j);
    if (in.rx_freq() != 0.0) carried_6k25 = in.rx_squelch().step_6k25();
    out.set_rx_freq(in.rx_freq());
    out.set_rx_squelch(squelch_read_back(in.rx_squelch(), carried_6k25));
    if (in.tx_freq() != 0.0) carried_6k25 = in.tx_squelch().step_6k25();
    out.set_tx_freq(in.tx_freq());
    out.set_tx_squelch(squelch_read_back(in.tx_squelch(), carried_6k25));
    out.set_channel_flags(flags_read_back(in.channel_flags(), j, p, e));
  }
  return e;
}

std::string format(const char* pattern, double a, double b) {
  char text[128];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

// How far apart two doubles of the same sign are, in units in the last place.
std::uint64_t ulp_distance(double a, double b) {
  const auto x = std::bit_cast<std::int64_t>(a);
  const auto y = std::bit_cast<std::int64_t>(b);
  return x > y ? static_cast<std::uint64_t>(x - y) : static_cast<std::uint64_t>(y - x);
}

// The name of the field that holds byte `offset` of a personality.
std::string field_at(std::size_t offset) {
  static const std::map<std::size_t, const char*> fields = {
      {0, "options"},       {2, "carrier_control_timer"}, {3, "band_index"},   {4, "model_index"},
      {5, "option_select"}, {6, "mode_channel"},          {14, "mode_byte_a"}, {22, "mode_byte_b"},
      {30, "mode_byte_c"},  {38, "scan_hang_ms"},         {40, "tone_tables"}, {136, "last_used"},
      {147, "software_id"}, {150, "radio_text"},
  };
  if (offset >= 402) {
    static const std::map<std::size_t, const char*> channel_fields = {{0, "tx_freq"},
                                                                      {8, "rx_freq"},
                                                                      {16, "tx_squelch"},
                                                                      {18, "rx_squelch"},
                                                                      {20, "channel_flags"}};
    const std::size_t in_record = (offset - 402) % channel_record_size;
    return "channel " + std::to_string((offset - 402) / channel_record_size + 1) + " " +
           std::prev(channel_fields.upper_bound(in_record))->second;
  }
  return std::prev(fields.upper_bound(offset))->second;
}

// Every field in which `got` is not what `want` (from expected_read_back) says, one line each.
std::vector<std::string> read_back_differences(const Personality& want, const Personality& got) {
  std::vector<std::string> differences;
  Personality compared = want;  // the reals that are close enough take got's value
  for (int t = 1; t <= tone_table_count; ++t) {
    for (int k = 0; k < tones_per_table; ++k) {
      const double w = want.tone(t, k);
      const double g = got.tone(t, k);
      const bool close = w == 0.0 ? g == 0.0
                                  : g > 0.0 && std::fabs(1.0 / g - 1.0 / w) <=
                                                   0.5 * tone_tick_seconds * (1.0 + 1e-9);
      if (close) {
        compared.set_tone(t, k, g);
      } else {
        differences.push_back("tone table " + std::to_string(t) + " tone " + "ABCD"[k] +
                              format(": got %.9g Hz, want %.9g Hz", g, w));
      }
    }
  }
  // Band 5 frequencies are read on another multiplier and offset than they were written with.
  const bool frequencies_come_back = want.band_index() != 5;
  for (int j = 1; j <= channel_record_count; ++j) {
    const ConstChannelRecord w = want.channel(j);
    const ConstChannelRecord g = got.channel(j);
    const ChannelRecord c = compared.channel(j);
    const auto check = [&](const char* name, double wf, double gf,
                           void (ChannelRecord::*set)(double) const) {
      const bool close =
          wf == 0.0 ? gf == 0.0 : !frequencies_come_back || (gf > 0.0 && ulp_distance(wf, gf) <= 1);
      if (close) {
        (c.*set)(gf);
      } else {
        differences.push_back("channel " + std::to_string(j) + " " + name +
                              format(": got %.17g MHz, want %.17g MHz", gf, wf));
      }
    };
    check("rx_freq", w.rx_freq(), g.rx_freq(), &ChannelRecord::set_rx_freq);
    check("tx_freq", w.tx_freq(), g.tx_freq(), &ChannelRecord::set_tx_freq);
  }
  // Everything else byte for byte, reported once per field.
  std::set<std::string> reported;
  for (std::size_t i = 0; i < personality_size; ++i) {
    if (compared.bytes()[i] == got.bytes()[i]) continue;
    const std::string field = field_at(i);
    if (!reported.insert(field).second) continue;
    char text[96];
    std::snprintf(text, sizeof text, ": byte %zu is 0x%02X, want 0x%02X", i, got.bytes()[i],
                  compared.bytes()[i]);
    differences.push_back(field + text);
  }
  return differences;
}

std::string describe(const Personality& p, std::uint64_t seed) {
  return "seed " + std::to_string(seed) + ", band " + std::to_string(p.band_index()) + ", model " +
         std::to_string(p.model_index());
}

// ---------------------------------------------------------------------------------------------
// In-process: image builder, checksum, Hex text as it travels, image decoder.

Personality through_image(const Personality& p) {
  RadioImage image = build_radio_image(p);
  store_image_checksum(image, p.model_index());
  HexText all;
  hex_encode_image(image, p.model_index(), all);
  // Only the characters of the image's size cross the link.
  const std::size_t length = 2 * image_geometry_for_model(p.model_index()).size;
  HexText sent;
  std::copy(all.chars.begin(), all.chars.begin() + static_cast<std::ptrdiff_t>(length),
            sent.chars.begin());
  const DownloadCheck check = check_download(sent, length);
  EXPECT_TRUE(check.ok()) << check.message;
  RadioImage received;
  hex_decode_image(sent, received);
  return personality_from_image(received, RadioId{});
}

TEST(RoundTrip, ImageBuilderAndDecoderAgreeOnRandomPersonalities) {
  for (std::uint64_t seed = 1; seed <= 1200; ++seed) {
    Random random(seed);
    const int band = static_cast<int>(seed % 6);
    const int model = static_cast<int>((seed / 6) % 4);
    const Personality p = random_personality(random, band, model);
    ASSERT_EQ(check_loadable(p), std::vector<std::string>{}) << describe(p, seed);
    const auto differences = read_back_differences(expected_read_back(p), through_image(p));
    ASSERT_TRUE(differences.empty())
        << describe(p, seed) << ":\n  " << ::testing::PrintToString(differences);
  }
}

// The exceptions above are real: each is seen in some round trip, so that a change which made
// one of them come back differently would be noticed by the comparison.
TEST(RoundTrip, FieldsTheRadioDoesNotHoldDoNotComeBack) {
  Random random(7);
  Personality p = random_personality(random, 3, 1);
  p.set_scan_hang_ms(0);
  p.set_option_select(1);
  p.set_options(0xFFC0 | 0x07);  // bits 6-15 and no JX format
  p.set_tone(1, 1, 1000.0);
  p.set_tone(1, 3, 2000.0);
  p.channel(1).set_channel_flags(ChannelFlags(0xFF01));  // tone table 1 without Seqcall
  const Personality got = through_image(p);
  EXPECT_EQ(got.scan_hang_ms(), 2000);
  EXPECT_EQ(got.option_select(), 0);
  EXPECT_EQ(got.options(), 0x07);
  EXPECT_NEAR(got.tone(1, 3), 1000.0, 1.0) << "tone D of a table not in JX format is tone B";
  EXPECT_EQ(got.channel(1).channel_flags().word() & 0xFF07, 0)
      << "no table number without Seqcall, no flag bits 8-15";
  EXPECT_EQ(got.last_used(), "");
  EXPECT_EQ(got.radio_text(1), "");
  EXPECT_EQ(got.channel(17).channel_flags().word(), 0) << "a 16-channel radio has 16 records";
  EXPECT_TRUE(read_back_differences(expected_read_back(p), got).empty());
}

// ---------------------------------------------------------------------------------------------
// Through the real programs and the simulated radio.

struct RadioRoundTrip {
  std::string radio_error;
  testing_support::ProgramRun write;
  bool upload_completed = false;
  testing_support::ProgramRun read;
  std::string read_back;
  std::vector<std::string> line_setting_errors;
  std::vector<std::string> protocol_errors;
};

// writeradio loads `p` into a fresh radio of its model and band, then readradio reads it back.
RadioRoundTrip round_trip_through_radio(const Personality& p) {
  RadioRoundTrip r;
  SimulatedRadioOptions options;
  options.channels = *model_channel_count(p.model_index());
  options.band_index = p.band_index();
  SimulatedRadio radio(options);
  if (!radio.running()) {
    r.radio_error = radio.error();
    return r;
  }
  TempDir work;
  TempDir drive;
  TempDir backups;
  const std::map<std::string, std::string> env{{"RADIO_COM1", radio.device_path()},
                                               {"RADIO_DRIVE_ROOT", drive.path().string()},
                                               {"RADIO_TRACE", ""},
                                               {"RADIO_BACKUP_DIR", backups.path().string()}};
  write_file(work.path() / "load.pers", std::string(p.bytes().begin(), p.bytes().end()));
  r.write = run_program(program_path("writeradio"), {"load.pers"}, work.path(), env);
  r.upload_completed =
      radio.wait_until([](const RadioCounters& c) { return c.uploads_completed == 1; });
  r.read = run_program(program_path("readradio"), {"back.pers"}, work.path(), env);
  // The read before the load, identification, upload, read-back, and the read.
  radio.wait_until([](const RadioCounters& c) { return c.exchanges_ended == 5; });
  r.read_back = read_file(work.path() / "back.pers");
  r.line_setting_errors = radio.line_setting_errors();
  r.protocol_errors = radio.protocol_errors();
  return r;
}

struct RadioModel {
  const char* name;
  int model_index;
};

void PrintTo(const RadioModel& m, std::ostream* os) {
  *os << m.name;
}

class RoundTripThroughTheRadio : public ::testing::TestWithParam<RadioModel> {};

TEST_P(RoundTripThroughTheRadio, EveryFieldTheRadioHoldsComesBack) {
  const int model = GetParam().model_index;
  // Every named band, and one more of them: six radios at once, since each run spends most of
  // its time in the link's fixed pauses.
  std::vector<std::uint64_t> seeds;
  std::vector<Personality> loaded;
  for (int n = 0; n < 6; ++n) {
    const std::uint64_t seed = 1000 + 10 * static_cast<std::uint64_t>(model) + n;
    Random random(seed);
    const int band = n < 5 ? n : static_cast<int>(random.in(0, 4));
    seeds.push_back(seed);
    loaded.push_back(random_personality(random, band, model));
  }
  std::vector<std::future<RadioRoundTrip>> runs;
  for (const Personality& p : loaded)
    runs.push_back(std::async(std::launch::async, round_trip_through_radio, std::cref(p)));

  for (std::size_t n = 0; n < runs.size(); ++n) {
    const Personality& p = loaded[n];
    SCOPED_TRACE(describe(p, seeds[n]));
    const RadioRoundTrip r = runs[n].get();
    ASSERT_EQ(r.radio_error, "");
    ASSERT_FALSE(r.write.timed_out);
    ASSERT_EQ(r.write.status, 0) << r.write.err;
    EXPECT_TRUE(r.upload_completed);
    ASSERT_FALSE(r.read.timed_out);
    ASSERT_EQ(r.read.status, 0) << r.read.err;
    EXPECT_EQ(r.read.out, "");
    EXPECT_TRUE(r.line_setting_errors.empty()) << ::testing::PrintToString(r.line_setting_errors);
    EXPECT_TRUE(r.protocol_errors.empty()) << ::testing::PrintToString(r.protocol_errors);
    ASSERT_EQ(r.read_back.size(), personality_size);
    Personality::Bytes bytes{};
    std::copy(r.read_back.begin(), r.read_back.end(), bytes.begin());
    const auto differences = read_back_differences(expected_read_back(p), Personality(bytes));
    EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, RoundTripThroughTheRadio,
                         ::testing::Values(RadioModel{"TwoChannels", 0},
                                           RadioModel{"SixteenChannels", 1},
                                           RadioModel{"HundredTwentyEightChannels", 2},
                                           RadioModel{"FourChannels", 3}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace radioprog
