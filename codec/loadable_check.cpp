/*
 * Checks a personality against what the radio's image can hold and gathers the failures as text.
 * check_loadable starts with the radio-wide codes, goes on to the tone tables and ends with the
 * channels, and one shared vector collects the lines in that order. A problem does not stop the
 * later checks, so a bad band index still gets its channels looked at. Divisors and counts come
 * from the encoding headers as optionals, where an empty one means that the real did not fit 64
 * bits.
 */
#include "codec/loadable_check.hpp"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>

#include "codec/channel_encoding.hpp"
#include "codec/tone_encoding.hpp"
#include "format/bands.hpp"
#include "system/text_format.hpp"

namespace radioprog {

namespace {

// Follows the size of model_table, so the range named in the message grows with the table: four
// models give 0 to 3.
constexpr unsigned highest_model_index = std::size(model_table) - 1;
constexpr unsigned longest_carrier_control_timer = 15;
// One floor for all tone counts; the ceilings differ, so each CountCheck brings its own.
constexpr std::int64_t lowest_tone_count = -32768;

// Five decimals as the report shows frequencies, or an exponent for values too large to read.
std::string real_text(double v) {
  // Fixed notation would write 1e300 with 301 digits before the point; the exponent form gives
  // 1.00000e+300.
  return format_text(std::fabs(v) < 1e12 ? "%.5f" : "%.5e", v);
}

// "of 140000", or "beyond 64 bits" when the real is no 64-bit integer at all.
std::string count_text(std::optional<std::int64_t> count) {
  // The cast is needed because int64_t is plain long on some platforms, while %lld takes a long
  // long.
  return count ? format_text("of %lld", static_cast<long long>(*count))
               : std::string("beyond 64 bits");
}

// NaN or infinite: the text that says which, else nothing.
std::optional<std::string> not_finite(double v) {
  if (std::isnan(v)) return std::string("is not a number");
  if (std::isinf(v)) return std::string("is infinite");
  return std::nullopt;
}

// `freq` is the stored value, which the messages print so that the user recognises it; `moved` is
// what the synthesizer is set to. For transmit the two are equal.
void check_frequency(int channel, const char* direction, double freq, double moved, bool step_6k25,
                     std::uint8_t band_index, std::vector<std::string>& problems) {
  if (const auto what = not_finite(freq)) {
    problems.push_back(
        format_text("channel %d: %s frequency %s", channel, direction, what->c_str()));
    // One line is enough here, and NaN or infinity never reaches the divisor calculation.
    return;
  }
  const auto divisor = synthesizer_setting(moved, step_6k25, band_index).divisor;
  // The empty case must be tested first, since the two range tests dereference the optional.
  if (!divisor || *divisor < 0 || *divisor > max_synthesizer_divisor) {
    problems.push_back(format_text(
        "channel %d: %s frequency %s MHz needs a synthesizer divisor %s, the radio holds at most "
        "%lld",
        channel, direction, real_text(freq).c_str(), count_text(divisor).c_str(),
        static_cast<long long>(max_synthesizer_divisor)));
  }
}

void check_channels(const Personality& p, int channel_count, std::vector<std::string>& problems) {
  const std::uint8_t band = p.band_index();
  for (int j = 1; j <= channel_count; ++j) {
    const auto record = p.channel(j);
    // Each direction takes the 6.25 kHz step from its own squelch word, so the same frequency can
    // fit in one direction and not in the other.
    check_frequency(j, "receive", record.rx_freq(), moved_receive_frequency(record.rx_freq(), band),
                    record.rx_squelch().step_6k25(), band, problems);
    check_frequency(j, "transmit", record.tx_freq(), record.tx_freq(),
                    record.tx_squelch().step_6k25(), band, problems);
  }
}

// `value` is empty when the count is no 64-bit integer, which is reported like a count out of
// range.
struct CountCheck {
  const char* name;
  std::optional<std::int64_t> value;
  std::int64_t most;
};

// The first count of a tone that the radio's 16-bit counts cannot hold, as a problem text.
std::optional<std::string> first_count_problem(const std::vector<CountCheck>& counts) {
  // The order of the vector decides which count is named when several are out of range, as a tone
  // gets at most one line.
  for (const auto& c : counts) {
    if (!c.value || *c.value < lowest_tone_count || *c.value > c.most) {
      return format_text("needs a %s %s, the radio holds at most %lld", c.name,
                         count_text(c.value).c_str(), static_cast<long long>(c.most));
    }
  }
  return std::nullopt;
}

// `sent` must already have been through apply_tone_d_rule, because tone D is read from it to work
// out tone B's counts.
void check_tone_table(const Personality& sent, int table, std::vector<std::string>& problems) {
  static constexpr char letters[] = "ABCD";
  const bool jx = sent.jx_format(table);
  const double b = sent.tone(table, 1);
  const double d = sent.tone(table, 3);
  // Without JX format tone D is tone B: its counts are tone B's, and tone D itself is not sent.
  const int tones_looked_at = jx ? 4 : 3;
  for (int k = 0; k < tones_looked_at; ++k) {
    const double f = sent.tone(table, k);
    if (const auto what = not_finite(f)) {
      problems.push_back(
          format_text("tone table %d: tone %c %s", table, letters[k], what->c_str()));
      continue;
    }
    // NaN has been dealt with above, so this skips exactly zero and the negative tones.
    if (!(f > 0.0)) continue;  // not set
    std::vector<CountCheck> counts{
        {"period count", tone_period_count(f), max_tone_period_count},
        {"duration count", tone_duration_count(f), max_tone_count},
    };
    const bool is_b = k == 1;
    const bool is_d = k == 3;
    // These two counts need both tones. In a JX table with tone D unset they are left out, however
    // high tone B is.
    if (is_b && d > 0.0) {
      counts.push_back({"long B count", long_b_count(b), max_tone_count});
      counts.push_back({"B and D repeat count", b_and_d_repeat_count(b, d, jx), max_tone_count});
    }
    // Without JX d equals b, so D's repeat count is still checked but reported under the letter B.
    if (is_d || (is_b && !jx)) {
      counts.push_back({"D repeat count", d_repeat_count(d), max_tone_count});
    }
    if (const auto what = first_count_problem(counts)) {
      problems.push_back(format_text("tone table %d: tone %c %s Hz %s", table, letters[k],
                                     real_text(f).c_str(), what->c_str()));
    }
  }
}

}  // namespace

std::vector<std::string> check_loadable(const Personality& personality) {
  std::vector<std::string> problems;
  if (personality.band_index() > highest_band_index) {
    problems.push_back(format_text("band_index %u is not a band the radio has (0 to %u)",
                                   personality.band_index(), highest_band_index));
  }
  if (!model_facts(personality.model_index())) {
    problems.push_back(format_text("model_index %u is not a model the radio has (0 to %u)",
                                   personality.model_index(), highest_model_index));
  }
  if (personality.carrier_control_timer() > longest_carrier_control_timer) {
    problems.push_back(
        format_text("carrier_control_timer %u is longer than the radio's %u half-minutes",
                    personality.carrier_control_timer(), longest_carrier_control_timer));
  }
  if (model_has_tone_tables(personality.model_index())) {
    // The rule overwrites tone D, so it is applied to a copy and the caller's personality stays as
    // it was.
    Personality sent = personality;
    apply_tone_d_rule(sent);
    for (int table = 1; table <= tone_table_count; ++table)
      check_tone_table(sent, table, problems);
  }
  // An unknown model has no channel count, so its channels are passed over.
  if (const auto count = model_channel_count(personality.model_index())) {
    check_channels(personality, *count, problems);
  }
  return problems;
}

}  // namespace radioprog
