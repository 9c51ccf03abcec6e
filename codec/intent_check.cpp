#include "codec/intent_check.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "codec/channel_decoding.hpp"
#include "codec/channel_encoding.hpp"
#include "codec/image_builder.hpp"
#include "codec/image_decoder.hpp"
#include "format/bands.hpp"
#include "format/models.hpp"
#include "system/text_format.hpp"

namespace radioprog {

namespace {

// The messages show a frequency to the hertz: a smaller difference is no difference.
constexpr double half_a_hertz_mhz = 0.5e-6;
constexpr double khz_per_mhz = 1000.0;
constexpr double step_5k_khz = 5.0;
constexpr double step_6k25_khz = 6.25;
constexpr int highest_option_select = 3;

// The frequency the file says: its shortest decimal, with at least four decimals ("465.0125",
// "150.0000"), so that a value a hair off its raster shows every digit it has. A value whose
// fixed form would be long (1e-63 has 63 zeros after its point) is named in its shortest
// exponent form ("1e-63"), which always fits.
std::string stated_text(double mhz) {
  char text[64];
  if (std::fabs(mhz) < 1e6) {
    const auto fixed = std::to_chars(text, text + sizeof text, mhz, std::chars_format::fixed);
    if (fixed.ec == std::errc{}) {
      std::string s(text, fixed.ptr);
      if (s.find('.') == std::string::npos) s += '.';
      while (s.size() - s.find('.') - 1 < 4)
        s += '0';
      return s;
    }
  }
  const auto shortest = std::to_chars(text, text + sizeof text, mhz, std::chars_format::scientific);
  if (shortest.ec == std::errc{}) return std::string(text, shortest.ptr);
  return format_text("%.5e", mhz);
}

// A frequency the radio uses, to the hertz, with at least four decimals ("465.0100",
// "150.00625").
std::string radio_text(double mhz) {
  std::string s = format_text("%.6f", mhz);
  while (s.size() - s.find('.') - 1 > 4 && s.back() == '0')
    s.pop_back();
  return s;
}

std::string step_text(bool step_6k25) {
  return step_6k25 ? "6.25 kHz" : "5 kHz";
}

// A raster frequency with at least three decimals ("465.000", "460.0125").
std::string raster_text(double mhz) {
  std::string s = format_text("%.6f", mhz);
  while (s.size() - s.find('.') - 1 > 3 && s.back() == '0')
    s.pop_back();
  return s;
}

// The raster frequencies on either side of `mhz`, `raster_khz` apart: "465.000 or 465.010".
std::string nearest_text(double mhz, double raster_khz) {
  const double below = std::floor(mhz * khz_per_mhz / raster_khz + 1e-9);
  return raster_text(below * raster_khz / khz_per_mhz) + " or " +
         raster_text((below + 1.0) * raster_khz / khz_per_mhz);
}

struct ChannelName {
  int mode = 1;
  int channel = 1;
  std::string prefix;  // "channel 3 " or "mode 2 channel 3 "
};

ChannelName channel_name(const ModelFacts& model, int record) {
  ChannelName name;
  // Records count from 1, so both sums work on record - 1. With 16 channels to a mode, record 19
  // gives 18 / 16 + 1 = mode 2 and 18 % 16 + 1 = channel 3.
  name.mode = (record - 1) / model.channels_per_mode + 1;
  name.channel = (record - 1) % model.channels_per_mode + 1;
  if (model.modes > 1) name.prefix = "mode " + std::to_string(name.mode) + " ";
  name.prefix += "channel " + std::to_string(name.channel) + " ";
  return name;
}

ConstChannelBlockHalf half_of(const ConstChannelBlock& block, Direction d) {
  return d == Direction::tx ? block.transmit() : block.receive();
}

double stated_frequency(const Personality& p, int record, Direction d) {
  return d == Direction::tx ? p.channel(record).tx_freq() : p.channel(record).rx_freq();
}

SquelchWord squelch_of(const Personality& p, int record, Direction d) {
  return d == Direction::tx ? p.channel(record).tx_squelch() : p.channel(record).rx_squelch();
}

// The frequency that a channel block's half holds, read back on the multiplier the image
// builder counted it on (for band 5 the reader counts another one; the radio uses the load's).
double frequency_in_block(const RadioImage& image, int record, Direction d,
                          std::uint8_t band_index) {
  CarriedStep carried;  // an encoded half with a frequency always has a step of its own
  // The word is decoded with the multiplier it was encoded with; a different one would give
  // another frequency. A receive word holds the moved frequency, so it has to be moved back before
  // it can be compared with the stated one.
  const double word = decode_frequency_word(half_of(image.channel_block(record), d),
                                            encoding_band_multiplier(band_index), carried);
  return d == Direction::tx ? word : receive_frequency_of_word(word, band_index);
}

// What check_loadable refuses in a half: a frequency that is no finite number, or whose divisor
// the radio's 17 bits cannot hold.
bool refused_by_loadable_check(double stated, bool step_6k25, Direction d,
                               std::uint8_t band_index) {
  if (!std::isfinite(stated)) return true;
  const double f = d == Direction::tx ? stated : moved_receive_frequency(stated, band_index);
  // The limit applies to the moved receive frequency, not to the stated one. A divisor of exactly
  // 0 is let through.
  const auto divisor = synthesizer_setting(f, step_6k25, band_index).divisor;
  return !divisor || *divisor < 0 || *divisor > max_synthesizer_divisor;
}

// The frequency the radio would use with the other raster step, as the builder encodes it.
double frequency_with_other_step(const Personality& p, int record, Direction d) {
  // Works on a copy, since the step bit has to change while the caller's personality stays as it
  // is. The channel record writes through to the copy, which is then encoded again for this one
  // record.
  Personality other = p;
  const ChannelRecord c = other.channel(record);
  if (d == Direction::tx) {
    c.set_tx_squelch(c.tx_squelch().with_step_6k25(!c.tx_squelch().step_6k25()));
  } else {
    c.set_rx_squelch(c.rx_squelch().with_step_6k25(!c.rx_squelch().step_6k25()));
  }
  RadioImage image;
  encode_channel(other, record, other.band_index(), image);
  return frequency_in_block(image, record, d, other.band_index());
}

// The band judges the frequency the radio would use, not the one the file says: 470.0000004 MHz
// in UHF 440 - 470 is 470.0000 MHz in the radio, inside. Its edges belong to the band; the
// decoded frequency may differ from an edge by rounding, never by half a hertz.
bool inside_band(const BandFacts& band, double used_mhz) {
  return used_mhz >= band.lowest_mhz - half_a_hertz_mhz &&
         used_mhz <= band.highest_mhz + half_a_hertz_mhz;
}

// Holds one check from start to end. The personality is kept by reference and must outlive the
// object. image_ is declared before held_ because members are initialised in that order and held_
// is read from image_. run moves the findings out, so an object serves for one run.
class IntentCheck {
 public:
  explicit IntentCheck(const Personality& p)
      : p_(p), image_(build_radio_image(p)), held_(personality_from_image(image_, RadioId{})) {}

  std::vector<IntentFinding> run();

 private:
  void add(IntentFinding f) {
    f.message = f.place + " " + f.detail;
    findings_.push_back(std::move(f));
  }
  IntentFinding at(int record, const ChannelName& name, Direction d, std::string field,
                   FindingKind kind) const {
    IntentFinding f;
    f.kind = kind;
    f.record = record;
    f.mode = name.mode;
    f.channel = name.channel;
    f.direction = d;
    f.place = name.prefix + field;
    f.field = std::move(field);
    return f;
  }
  void option_select();
  void frequency(int record, const ChannelName& name, Direction d);
  void squelch(int record, const ChannelName& name, Direction d);
  void flags(int record, const ChannelName& name, const ModelFacts& model);

  const Personality& p_;
  RadioImage image_;  // what a load sends
  Personality held_;  // what the radio holds after it, read back
  std::vector<IntentFinding> findings_;
};

void IntentCheck::option_select() {
  if (p_.option_select() <= highest_option_select) return;
  IntentFinding f;
  f.field = "option_select";
  f.place = "options option_select";
  f.detail =
      format_text("%u is no option select code (0 to %d); the radio would be front programmable",
                  p_.option_select(), highest_option_select);
  add(std::move(f));
}

void IntentCheck::frequency(int record, const ChannelName& name, Direction d) {
  const double stated = stated_frequency(p_, record, d);
  const bool step_6k25 = squelch_of(p_, record, d).step_6k25();
  const std::uint8_t band_index = p_.band_index();
  if (stated == 0.0 || refused_by_loadable_check(stated, step_6k25, d, band_index)) return;
  const char* key = direction_key(d);
  const double used = frequency_in_block(image_, record, d, band_index);
  const auto band = band_facts(band_index);
  const bool has_range = band && band->name != nullptr;
  const std::string said = stated_text(stated) + " MHz ";

  if (used == 0.0) {
    IntentFinding f = at(record, name, d, key, FindingKind::out_of_band);
    f.file_mhz = stated;
    f.detail = said +
               (has_range ? "is outside the band " + std::string(band->name)
                          : std::string("is below the lowest frequency the radio's synthesizer "
                                        "counts")) +
               "; the radio would have no " + key + " frequency";
    add(std::move(f));
    return;
  }
  if (!same_frequency(used, stated)) {
    IntentFinding f = at(record, name, d, key, FindingKind::off_raster);
    f.file_mhz = stated;
    f.radio_mhz = used;
    const std::string raster = step_text(step_6k25) + " raster";
    const bool other_step_fits = same_frequency(frequency_with_other_step(p_, record, d), stated);
    const std::string other_step = "the " + step_text(!step_6k25) + " step";
    // A band that counts on twice the step (UHF) takes every other step of the raster: its
    // raster is the counted one, and the frequencies on either side of the stated one on it
    // are named.
    const double step_khz = step_6k25 ? step_6k25_khz : step_5k_khz;
    const double counted_khz = step_khz * encoding_band_multiplier(band_index);
    if (counted_khz > step_khz) {
      f.detail = said + "is not on the " + format_text("%g", counted_khz) +
                 " kHz raster this UHF radio uses for a " + step_text(step_6k25) +
                 " step; the radio would use " + radio_text(used) +
                 " (nearest: " + nearest_text(stated, counted_khz) +
                 (other_step_fits ? ", or set " + other_step : std::string()) + ")";
    } else {
      f.detail = said + "is not on the " + raster + "; the radio would use " + radio_text(used) +
                 " MHz (set " + (other_step_fits ? other_step + ", or " : std::string()) +
                 "a frequency on the " + raster + ")";
    }
    add(std::move(f));
  }
  if (has_range && !inside_band(*band, used)) {
    IntentFinding f = at(record, name, d, key, FindingKind::out_of_band);
    f.file_mhz = stated;
    f.radio_mhz = used;
    const bool high_flag = d == Direction::tx && image_.channel_block(record).high_transmit();
    f.detail = said + "is outside the band " + band->name + "; the load would set the radio to " +
               radio_text(used) + " MHz, outside the band it is built for" +
               (high_flag ? ", with its flag for transmit frequencies above 851 MHz" : "");
    add(std::move(f));
  }
}

void IntentCheck::squelch(int record, const ChannelName& name, Direction d) {
  // The step bit belongs to the frequency (above); here the kind, STE and value.
  const SquelchWord said = squelch_of(p_, record, d).with_step_6k25(false);
  const SquelchWord held = squelch_of(held_, record, d).with_step_6k25(false);
  if (said == held) return;
  IntentFinding f =
      at(record, name, d, std::string(direction_key(d)) + "_squelch", FindingKind::not_carried);
  // A code with the value 0 can be read back as no code at all, which two hexadecimal words would
  // not tell the reader, so this case gets a text of its own.
  if (said.value() == 0 && held.kind() == SquelchKind::none) {
    const char* kind = said.kind() == SquelchKind::tone      ? "a tone"
                       : said.kind() == SquelchKind::digital ? "a digital code"
                                                             : "an inverted digital code";
    f.detail = std::string("is ") + kind +
               " with the value 0; the radio would have no squelch code (give its value, or "
               "none)";
  } else {
    f.detail = format_text("0x%04X would reach the radio as 0x%04X", said.word(), held.word());
  }
  add(std::move(f));
}

// Compares the channel's flags with those read back from the image. The tone table and Seqcall
// tests are separate, so a table without Seqcall decode gives the first finding and Seqcall decode
// without a table the second.
void IntentCheck::flags(int record, const ChannelName& name, const ModelFacts& model) {
  const ChannelFlags said = p_.channel(record).channel_flags();
  const ChannelFlags held = held_.channel(record).channel_flags();
  if (said.tone_table_number() != held.tone_table_number()) {
    IntentFinding f = at(record, name, Direction::none, "tone_table", FindingKind::not_carried);
    f.detail = format_text(
        "%d does not reach the radio without Seqcall decode; the radio would "
        "use no tone table (set seqcall, or tone_table 0)",
        said.tone_table_number());
    add(std::move(f));
  }
  if (said.seqcall_decode() && !held.seqcall_decode()) {
    IntentFinding f = at(record, name, Direction::none, "seqcall", FindingKind::not_carried);
    f.detail =
        "is on without a tone table; the radio would not decode Seqcall (set a tone_table, or "
        "seqcall off)";
    add(std::move(f));
  }
  // The decode letters are read back by the tone tables' format, which only the 2- and
  // 16-channel radios carry; the other models' letters are not judged.
  if (!model.tone_tables) return;
  const auto letters = [](ChannelFlags c) {
    std::string s;
    if (c.decode_q()) s += 'Q';
    if (c.decode_s()) s += 'S';
    if (c.decode_i()) s += 'I';
    if (c.decode_g()) s += 'G';
    return s;
  };
  if (letters(said) == letters(held)) return;
  IntentFinding f = at(record, name, Direction::none, "decode", FindingKind::not_carried);
  std::string why;
  if (said.decode_g() && !held.decode_g()) why += "; G needs a tone table with Seqcall decode";
  if (said.decode_s() && !held.decode_s())
    why += "; S needs a tone table in JX format with Seqcall decode";
  if (said.decode_q() != held.decode_q() || said.decode_i() != held.decode_i() ||
      (!said.decode_g() && held.decode_g()) || (!said.decode_s() && held.decode_s())) {
    why += "; the radio's decode byte holds other letters";
  }
  f.detail = "\"" + letters(said) + "\" is not carried as written; the radio would decode \"" +
             letters(held) + "\" (" + why.substr(2) + ")";
  add(std::move(f));
}

std::vector<IntentFinding> IntentCheck::run() {
  option_select();
  const auto model = model_facts(p_.model_index());
  if (!model) return std::move(findings_);
  for (int record = 1; record <= model->channel_count; ++record) {
    const ChannelName name = channel_name(*model, record);
    bool used = false;
    for (const Direction d : {Direction::tx, Direction::rx}) {
      // NaN is not equal to 0.0, so such a half counts as used: frequency turns it away, but its
      // squelch word and the channel's flags are still compared.
      if (stated_frequency(p_, record, d) == 0.0) continue;
      used = true;
      frequency(record, name, d);
      squelch(record, name, d);
    }
    if (used) flags(record, name, *model);
  }
  return std::move(findings_);
}

// The ranges of the named bands, those that meet or overlap joined: 136 - 174 and 403 - 512.
struct BandRange {
  double lowest_mhz;
  double highest_mhz;
};

std::vector<BandRange> every_band_range() {
  std::vector<BandRange> ranges;
  for (const BandFacts& band : band_table) {
    if (band.name == nullptr) continue;
    ranges.push_back({band.lowest_mhz, band.highest_mhz});
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const BandRange& a, const BandRange& b) { return a.lowest_mhz < b.lowest_mhz; });
  std::vector<BandRange> joined;
  for (const BandRange& r : ranges) {
    if (!joined.empty() && r.lowest_mhz <= joined.back().highest_mhz) {
      joined.back().highest_mhz = std::max(joined.back().highest_mhz, r.highest_mhz);
    } else {
      joined.push_back(r);
    }
  }
  return joined;
}

}  // namespace

std::string every_band_text() {
  std::string text;
  const auto ranges = every_band_range();
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i > 0) text += i + 1 == ranges.size() ? " and " : ", ";
    text += format_text("%g - %g", ranges[i].lowest_mhz, ranges[i].highest_mhz);
  }
  return text + " MHz";
}

bool outside_every_band(const Personality& personality, int record, Direction direction) {
  const auto count = model_channel_count(personality.model_index());
  if (!count || record < 1 || record > *count || direction == Direction::none) return false;
  if (stated_frequency(personality, record, direction) == 0.0) return false;
  const auto used = radio_frequency(personality, record, direction);
  if (!used || *used == 0.0) return true;  // the radio cannot take it, or would have none
  // A radio of band 5 has no range: any frequency it can have is one a radio takes.
  const auto band = band_facts(personality.band_index());
  if (!band || band->name == nullptr) return false;
  for (const BandRange& r : every_band_range()) {
    if (*used >= r.lowest_mhz - half_a_hertz_mhz && *used <= r.highest_mhz + half_a_hertz_mhz) {
      return false;
    }
  }
  return true;
}

bool refuses_load(const IntentFinding& finding, const IntentPolicy& policy) {
  if (finding.kind == FindingKind::out_of_band) return !policy.allow_out_of_band;
  return policy.strict;
}

std::vector<IntentFinding> check_intent(const Personality& personality) {
  return IntentCheck(personality).run();
}

std::optional<double> radio_frequency(const Personality& personality, int record,
                                      Direction direction) {
  const auto count = model_channel_count(personality.model_index());
  if (!count || record < 1 || record > *count || direction == Direction::none) return std::nullopt;
  const std::uint8_t band_index = personality.band_index();
  // Refused halves are turned away before encoding, so 0.0 from the last line means no frequency
  // in the radio rather than a value that could not be encoded.
  if (refused_by_loadable_check(stated_frequency(personality, record, direction),
                                squelch_of(personality, record, direction).step_6k25(), direction,
                                band_index)) {
    return std::nullopt;
  }
  RadioImage image;
  encode_channel(personality, record, band_index, image);
  return frequency_in_block(image, record, direction, band_index);
}

bool same_frequency(double a_mhz, double b_mhz) {
  return std::fabs(a_mhz - b_mhz) < half_a_hertz_mhz;
}

const char* direction_key(Direction direction) {
  switch (direction) {
    case Direction::tx:
      return "tx";
    case Direction::rx:
      return "rx";
    case Direction::none:
      break;
  }
  return "";
}

}  // namespace radioprog
