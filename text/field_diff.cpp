/*
 * Compares two personalities by turning both into text-form entries and pairing those by field
 * name, so a difference is whatever the text form would show differently. Differences that do not
 * count are taken out beforehand, by editing a copy of the second side until it agrees with the
 * first. field_differences does this on the personalities as given. loaded_differences first
 * builds a HeldView of each side, evens out frequencies and step bits, lists the fields, and then
 * looks in both sides' findings for a reason for each line.
 */
#include "text/field_diff.hpp"

#include <map>
#include <optional>
#include <set>

#include "codec/image_builder.hpp"
#include "codec/image_decoder.hpp"
#include "codec/intent_check.hpp"
#include "format/models.hpp"
#include "text/text_form.hpp"

namespace radioprog {

namespace {

constexpr std::uint8_t band_counted_apart = 5;  // the reader counts it on twice the load's step

// The "raw " prefix keeps a raw value from comparing equal to a plain one with the same
// characters. Quoted raw values lose their quotes, while 0x8000 becomes "raw 0x8000". A raw entry
// must have a non-empty value, because front() is read.
std::string shown(const FormEntry& e) {
  return e.raw && e.value.front() == '"' ? "raw " + e.value.substr(1, e.value.size() - 2)
         : e.raw                         ? "raw " + e.value
                                         : e.value;
}

// The field name stays beside the finished line so that loaded_differences can match it against
// the place of a finding.
struct FieldLine {
  std::string field;  // "channel 5 rx"
  std::string line;   // "channel 5 rx: 451.0125 -> 451.025"
};

std::vector<FieldLine> differing_fields(const Personality& a, const Personality& b) {
  const std::vector<FormEntry> left = form_entries(a);
  const std::vector<FormEntry> right = form_entries(b);
  // The pointers lead into `right`, which must stay unchanged while the map is in use.
  std::map<std::string, const FormEntry*> right_of;
  for (const FormEntry& e : right)
    right_of[e.field] = &e;
  std::set<std::string> left_fields;
  std::vector<FieldLine> lines;
  for (const FormEntry& e : left) {
    left_fields.insert(e.field);
    const auto it = right_of.find(e.field);
    const std::string other = it == right_of.end() ? "(absent)" : shown(*it->second);
    if (shown(e) != other) lines.push_back({e.field, e.field + ": " + shown(e) + " -> " + other});
  }
  // Fields that only the right side has follow all lines of the left side's fields, whatever their
  // place in the text form.
  for (const FormEntry& e : right) {
    if (!left_fields.count(e.field))
      lines.push_back({e.field, e.field + ": (absent) -> " + shown(e)});
  }
  return lines;
}

// A channel's name as the text form gives it, and the 128-channel radio's mode.
struct ChannelNumber {
  int mode;
  int channel;
};

// Records count from 1, hence the shift before dividing: with 16 channels per mode, record 25
// gives 24 / 16 + 1 = mode 2 and 24 % 16 + 1 = channel 9.
ChannelNumber channel_number(const ModelFacts& model, int record) {
  return {(record - 1) / model.channels_per_mode + 1, (record - 1) % model.channels_per_mode + 1};
}

// "channels 2-16, channel 1 rx, mode 2 channels 1-16" for the halves in `halves` (record,
// transmit?), a channel whose two halves are both there named once.
std::string halves_text(const ModelFacts& model, const std::set<std::pair<int, bool>>& halves) {
  std::vector<std::string> parts;
  const auto mode_prefix = [&](int mode) {
    return model.modes > 1 ? "mode " + std::to_string(mode) + " " : std::string();
  };
  // Zero means that no run is open, which is free to use because records start at 1.
  int run_first = 0;
  int run_last = 0;
  // Does nothing without an open run, so callers need not check. Only the first record's mode is
  // named, which holds because a run never crosses into another mode.
  const auto close_run = [&] {
    if (run_first == 0) return;
    const ChannelNumber first = channel_number(model, run_first);
    const ChannelNumber last = channel_number(model, run_last);
    parts.push_back(mode_prefix(first.mode) + (run_first == run_last
                                                   ? "channel " + std::to_string(first.channel)
                                                   : "channels " + std::to_string(first.channel) +
                                                         "-" + std::to_string(last.channel)));
    run_first = 0;
  };
  for (int record = 1; record <= model.channel_count; ++record) {
    const bool tx = halves.count({record, true}) > 0;
    const bool rx = halves.count({record, false}) > 0;
    // A run also ends at a mode boundary: records 3 to 20 with 16 channels per mode become "mode 1
    // channels 3-16, mode 2 channels 1-4".
    const bool continues =
        run_first != 0 && record == run_last + 1 &&
        channel_number(model, record).mode == channel_number(model, run_first).mode;
    if (tx && rx) {
      if (!continues) close_run();
      if (run_first == 0) run_first = record;
      run_last = record;
      continue;
    }
    // The open run is written before a single half, which keeps the parts in record order.
    close_run();
    if (tx || rx) {
      const ChannelNumber n = channel_number(model, record);
      parts.push_back(mode_prefix(n.mode) + "channel " + std::to_string(n.channel) +
                      (tx ? " tx" : " rx"));
    }
  }
  // A run that reaches the last record is still open here.
  close_run();
  std::string text;
  for (const std::string& part : parts)
    text += (text.empty() ? "" : ", ") + part;
  return text;
}

// Gives `b` the step bit of `a` in every half that has no frequency on either side and whose
// squelch words differ in that bit alone; the line that names those halves, if there are any.
std::optional<std::string> take_unused_step_bits(const Personality& a, Personality& b) {
  const auto model = model_facts(a.model_index());
  // With different models the same record number need not name the same channel, so `b` is left as
  // it is.
  if (!model || a.model_index() != b.model_index()) return std::nullopt;
  std::set<std::pair<int, bool>> halves;
  for (int record = 1; record <= model->channel_count; ++record) {
    const ConstChannelRecord x = a.channel(record);
    const ChannelRecord y = b.channel(record);
    for (const bool tx : {true, false}) {
      const bool unused =
          tx ? x.tx_freq() == 0.0 && y.tx_freq() == 0.0 : x.rx_freq() == 0.0 && y.rx_freq() == 0.0;
      const SquelchWord wx = tx ? x.tx_squelch() : x.rx_squelch();
      const SquelchWord wy = tx ? y.tx_squelch() : y.rx_squelch();
      // Giving wx the step bit of wy must yield wy exactly; if a tone differs too, the half is
      // skipped and keeps its own line.
      if (!unused || wx == wy || wx.with_step_6k25(wy.step_6k25()) != wy) continue;
      halves.insert({record, tx});
      // Copying the whole word changes just the step bit, since the rest was found equal. It
      // writes through to `b`, so differing_fields no longer sees a difference here.
      if (tx) y.set_tx_squelch(wx);
      if (!tx) y.set_rx_squelch(wx);
    }
  }
  if (halves.empty()) return std::nullopt;
  return halves_text(*model, halves) +
         " (no frequency): only the 6.25 kHz step bit differs, which the radio sets on its own";
}

std::vector<std::string> lines_of(const std::vector<FieldLine>& fields,
                                  const std::optional<std::string>& summary) {
  std::vector<std::string> lines;
  for (const FieldLine& f : fields)
    lines.push_back(f.line);
  if (summary) lines.push_back(*summary);
  return lines;
}

// What a side says of what the radio holds: as a load sends it and a read brings it back, but
// with the side's own frequencies and, where the radio would not carry a value as written, the
// side's own value.
struct HeldView {
  Personality held;
  std::vector<IntentFinding> findings;
};

HeldView held_view(const Personality& p) {
  HeldView view{as_loaded(p), check_intent(p)};
  Personality& h = view.held;
  if (const auto count = model_channel_count(p.model_index())) {
    for (int record = 1; record <= *count; ++record) {
      // Copied as bits, not as doubles, so that even a NaN keeps its exact bytes.
      h.channel(record).set_tx_freq_bits(p.channel(record).tx_freq_bits());
      h.channel(record).set_rx_freq_bits(p.channel(record).rx_freq_bits());
    }
  }
  for (const IntentFinding& f : view.findings) {
    // Findings of other kinds restore nothing here, but stay in the view for reason_from.
    if (f.kind != FindingKind::not_carried) continue;
    if (f.record == 0) {
      h.set_option_select(p.option_select());
      continue;
    }
    const ConstChannelRecord said = p.channel(f.record);
    const ChannelRecord c = h.channel(f.record);
    // Read anew for each finding, so that a second flag finding on the same channel adds to the
    // first instead of undoing it.
    const ChannelFlags flags = c.channel_flags();
    if (f.field == "tx_squelch") c.set_tx_squelch(said.tx_squelch());
    if (f.field == "rx_squelch") c.set_rx_squelch(said.rx_squelch());
    if (f.field == "tone_table")
      c.set_channel_flags(flags.with_tone_table_number(said.channel_flags().tone_table_number()));
    if (f.field == "seqcall")
      c.set_channel_flags(flags.with_seqcall_decode(said.channel_flags().seqcall_decode()));
    if (f.field == "decode") {
      const ChannelFlags s = said.channel_flags();
      c.set_channel_flags(flags.with_decode_q(s.decode_q())
                              .with_decode_s(s.decode_s())
                              .with_decode_i(s.decode_i())
                              .with_decode_g(s.decode_g()));
    }
  }
  return view;
}

// Frequencies within half a hertz of each other are the same: `b` takes `a`'s.
void take_same_frequencies(const Personality& a, Personality& b) {
  const auto count = model_channel_count(a.model_index());
  if (!count || a.model_index() != b.model_index()) return;
  for (int record = 1; record <= *count; ++record) {
    const ConstChannelRecord x = a.channel(record);
    const ChannelRecord y = b.channel(record);
    // Without this, two doubles for the same frequency could print differently after a load and
    // read.
    if (same_frequency(x.tx_freq(), y.tx_freq())) y.set_tx_freq_bits(x.tx_freq_bits());
    if (same_frequency(x.rx_freq(), y.rx_freq())) y.set_rx_freq_bits(x.rx_freq_bits());
  }
}

double frequency_of(const Personality& p, const IntentFinding& f) {
  return f.direction == Direction::tx ? p.channel(f.record).tx_freq()
                                      : p.channel(f.record).rx_freq();
}

// Why `field` differs, from one side's findings: a frequency the radio would change into the
// other side's, or a value it would not carry as written.
std::optional<std::string> reason_from(const HeldView& side, const Personality& other,
                                       const std::string& field) {
  for (const IntentFinding& f : side.findings) {
    if (f.place != field) continue;
    if (f.kind == FindingKind::not_carried) return f.detail;
    // The radio's value must also match the other side: 465.0125 taken as 465.01 explains a 465.01
    // there, but not a 465.5.
    if (!same_frequency(f.radio_mhz, f.file_mhz) &&
        same_frequency(f.radio_mhz, frequency_of(other, f))) {
      return f.detail;
    }
  }
  return std::nullopt;
}

// The space in the suffix keeps out "channel 5 rx_squelch". "channel " may stand anywhere, as in
// "mode 2 channel 9 rx".
bool is_frequency_field(const std::string& field) {
  const auto ends_with = [&](const char* suffix) {
    const std::string s(suffix);
    return field.size() >= s.size() && field.compare(field.size() - s.size(), s.size(), s) == 0;
  };
  return field.find("channel ") != std::string::npos && (ends_with(" tx") || ends_with(" rx"));
}

}  // namespace

std::vector<std::string> field_differences(const Personality& a, const Personality& b) {
  Personality other = b;
  // Must come before differing_fields, which compares the edited copy.
  const auto summary = take_unused_step_bits(a, other);
  return lines_of(differing_fields(a, other), summary);
}

std::vector<std::string> loaded_differences(const Personality& a, const Personality& b) {
  const HeldView left = held_view(a);
  HeldView right = held_view(b);
  take_same_frequencies(left.held, right.held);
  const auto summary = take_unused_step_bits(left.held, right.held);
  std::vector<FieldLine> fields = differing_fields(left.held, right.held);
  for (FieldLine& f : fields) {
    auto reason = reason_from(left, right.held, f.field);
    if (!reason) reason = reason_from(right, left.held, f.field);
    // The general band 5 reason is a last resort, for frequencies that no finding explains, such
    // as 300.0 -> 600.0.
    if (!reason && is_frequency_field(f.field) && a.band_index() == band_counted_apart &&
        b.band_index() == band_counted_apart) {
      reason = "a read counts band 5 on twice the step that the load counts it on";
    }
    if (reason) f.line += " because " + *reason;
  }
  return lines_of(fields, summary);
}

// Works in memory alone. Repeating it is not harmless on band 5, where a pass turns 300.0 into
// 600.0.
Personality as_loaded(const Personality& p) {
  return personality_from_image(build_radio_image(p), RadioId{});
}

}  // namespace radioprog
