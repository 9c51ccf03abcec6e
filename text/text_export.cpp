// The text form of a personality: every field as a FormEntry under the keys of form_keys.hpp,
// then the TOML text of those entries.
#include <algorithm>

#include "codec/intent_check.hpp"
#include "format/models.hpp"
#include "text/form_keys.hpp"
#include "text/form_values.hpp"
#include "text/squelch_text.hpp"
#include "text/text_form.hpp"

namespace radioprog {

namespace {

using form::Key;
namespace key = form::key;

constexpr std::uint16_t unused_option_bits = 0xFFC0;  // options bits 6-15
constexpr std::uint16_t unused_flag_bits = 0xFF00;    // channel_flags bits 8-15

// Collects the entries in the order they are added. begin sets the section, item and field prefix
// that each later add copies, until the next begin, so it must come before the entries it places.
// The last value of an entry is false for a readable value and true for one written as hex.
class EntryList {
 public:
  // The entries that follow go into `section` (a table's name, "" for the top level), inside
  // the inline table `item` when it is not empty, and their fields are named `field_prefix`
  // and the key.
  void begin(std::string section, std::string item, std::string field_prefix) {
    section_ = std::move(section);
    item_ = std::move(item);
    prefix_ = std::move(field_prefix);
  }
  void add(const Key& key, std::string value) {
    add_named(std::string(key.name), std::move(value));
  }
  void add_named(const std::string& name, std::string value) {
    entries_.push_back({section_, item_, name, std::move(value), prefix_ + name, false});
  }
  void add_raw(const std::string& name, std::span<const std::uint8_t> bytes) {
    // Only the key gets the suffix. The field name stays the same as for the readable form, so a
    // field is named alike whichever form it takes.
    entries_.push_back({section_, item_, name + std::string(form::raw_suffix),
                        form::quoted(form::hex_of(bytes)), prefix_ + name, true});
  }
  // A section of raw values alone (records above the model): their keys need no suffix.
  void add_hex(const std::string& name, std::span<const std::uint8_t> bytes) {
    entries_.push_back(
        {section_, item_, name, form::quoted(form::hex_of(bytes)), prefix_ + name, true});
  }
  void add_bits(const Key& key, unsigned bits) {
    const std::string name(key.name);
    // Written as a bare hex integer under the plain key, without quotes or suffix, though it is
    // marked like the raw values.
    entries_.push_back({section_, item_, name, form::hex_integer(bits), prefix_ + name, true});
  }
  // A double by its stored bits: the raw form holds those bits, never a value's.
  void add_real(const Key& key, std::uint64_t bits) {
    // Infinities, NaNs and negative zero take the raw branch, so their exact bits are kept.
    if (const auto text = form::readable_real(bits)) {
      add(key, *text);
    } else {
      add_raw(std::string(key.name), form::bytes_of_bits(bits));
    }
  }
  void add_text(const std::string& name, std::span<const std::uint8_t> field) {
    if (const auto text = form::readable_text(field)) {
      add_named(name, form::quoted(*text));
    } else {
      // The whole field goes out, including the NUL and what follows it, since those bytes may be
      // why it was not readable.
      add_raw(name, field);
    }
  }
  // Moves the entries out, so this is the last call on a list.
  std::vector<FormEntry> take() { return std::move(entries_); }

 private:
  std::string section_;
  std::string item_;
  std::string prefix_;
  std::vector<FormEntry> entries_;
};

// The member pointer picks which byte of each mode is read, so the mode rows share one loop. Modes
// count from 1, and the values 1, 2 and 3 would give "[1, 2, 3]".
std::string byte_array(const Personality& p, std::uint8_t (Personality::*get)(int) const) {
  std::string s = "[";
  for (int m = 1; m <= mode_count; ++m) {
    if (m > 1) s += ", ";
    s += std::to_string((p.*get)(m));
  }
  return s + "]";
}

std::string prefix_of(const form::Section& section) {
  return std::string(section.field) + " ";
}

std::string item_prefix(const form::Section& section, int item) {
  return std::string(section.field) + " " + std::to_string(item) + " ";
}

void add_top_level(EntryList& list, const Personality& p) {
  list.begin("", "", "");
  const std::uint8_t band = p.band_index();
  const std::uint8_t model = p.model_index();
  const auto band_name = form::band_text(band);
  const auto model_name = form::model_text(model);
  // An index without a name is written as a bare number, which differs from a quoted name and
  // keeps the stored value.
  list.add(key::band, band_name ? form::quoted(*band_name) : std::to_string(band));
  list.add(key::model, model_name ? form::quoted(*model_name) : std::to_string(model));
  list.add_text(std::string(key::last_used.name), p.last_used_field());
  list.add_text(std::string(key::software_id.name), p.software_id_field());
}

void add_options(EntryList& list, const Personality& p) {
  list.begin(std::string(form::options.name), "", prefix_of(form::options));
  // The stored timer counts half minutes: 3 is written as "1.5" and 2 as "1.0".
  list.add(key::carrier_control_timer_minutes, form::real_text(p.carrier_control_timer() * 0.5));
  list.add(key::hang_after_ptt_release, form::bool_text(p.hang_after_ptt_release()));
  list.add(key::scan_for_squelchsentry, form::bool_text(p.scan_for_squelchsentry()));
  list.add(key::scan_hang_time_ms, std::to_string(p.scan_hang_ms()));
  list.add(key::on_hook_tx_rec_ch, form::bool_text(p.on_hook_tx_rec_ch()));
  const auto select = form::option_select_text(p.option_select());
  list.add(key::option_select, select ? form::quoted(*select) : std::to_string(p.option_select()));
  // The key appears only when one of these bits is set. The mask keeps out the bits below 6:
  // options of 0x00C5 give "0x00C0".
  if (p.options() & unused_option_bits)
    list.add_bits(key::option_bits_6_15, p.options() & unused_option_bits);
}

void add_modes(EntryList& list, const Personality& p) {
  list.begin(std::string(form::modes.name), "", prefix_of(form::modes));
  list.add(key::mode_channel, byte_array(p, &Personality::mode_channel));
  list.add(key::mode_byte_a, byte_array(p, &Personality::mode_byte_a));
  list.add(key::mode_byte_b, byte_array(p, &Personality::mode_byte_b));
  list.add(key::mode_byte_c, byte_array(p, &Personality::mode_byte_c));
}

void add_tone_tables(EntryList& list, const Personality& p) {
  for (int t = 1; t <= tone_table_count; ++t) {
    // Each table is an item of its own, so export_text puts it on one line as an inline table.
    // Tables count from 1 but tones from 0, and `k` must pick the key and the tone alike.
    list.begin(std::string(form::tone_tables.name), std::to_string(t),
               item_prefix(form::tone_tables, t));
    list.add(key::jx_format, form::bool_text(p.jx_format(t)));
    for (int k = 0; k < tones_per_table; ++k)
      list.add_real(form::tone_keys[k], p.tone_bits(t, k));
  }
}

void add_radio_text(EntryList& list, const Personality& p) {
  list.begin(std::string(form::radio_text.name), "", prefix_of(form::radio_text));
  for (int line = 1; line <= radio_text_line_count; ++line)
    list.add_text(std::to_string(line), p.radio_text_field(line));
}

// In an exported text a frequency no radio can take goes in its raw form (`raw_untakeable`):
// perstool import refuses one typed readably (a typo, such as 4650.125 for 465.0125), and an
// exported file still comes back byte for byte. The editor's form keeps it readable, beside its
// finding.
void add_channel(EntryList& list, const Personality& p, int record, bool raw_untakeable) {
  const ConstChannelRecord c = p.channel(record);
  // Transmit comes before receive, here and for the squelch codes below; this order is the order
  // of the keys in the text.
  for (const bool tx : {true, false}) {
    const Key& key = tx ? key::tx : key::rx;
    const std::uint64_t bits = tx ? c.tx_freq_bits() : c.rx_freq_bits();
    // This test must come before add_real, which would write such a frequency readably whenever
    // its bits allow. With `raw_untakeable` false, add_real alone decides.
    if (raw_untakeable && outside_every_band(p, record, tx ? Direction::tx : Direction::rx)) {
      list.add_raw(std::string(key.name), form::bytes_of_bits(bits));
    } else {
      list.add_real(key, bits);
    }
  }
  for (const bool tx : {true, false}) {
    const Key& key = tx ? key::tx_squelch : key::rx_squelch;
    const SquelchWord w = tx ? c.tx_squelch() : c.rx_squelch();
    if (const auto text = form::squelch_text(w)) {
      list.add(key, form::quoted(*text));
    } else {
      // The raw form is the whole stored word, including its option bits, low byte first: 0x1234
      // gives "3412".
      list.add_raw(std::string(key.name), form::bytes_of_word(w.word()));
    }
  }
  const ChannelFlags f = c.channel_flags();
  list.add(key::tone_table, std::to_string(f.tone_table_number()));
  list.add(key::seqcall, form::bool_text(f.seqcall_decode()));
  list.add(key::decode, form::quoted(form::decode_text(f)));
  list.add(key::cct, form::bool_text(f.channel_cct()));
  // As with the option bits, the key appears only when an unused bit is set, and the bits named
  // above are masked out.
  if (f.word() & unused_flag_bits) list.add_bits(key::flag_bits_8_15, f.word() & unused_flag_bits);
}

void add_channels(EntryList& list, const Personality& p, bool raw_untakeable) {
  const std::uint8_t model = p.model_index();
  const auto facts = model_facts(model);
  // An unknown model has no channel layout, so no channel entries are made.
  if (!facts) return;
  // With a single mode the channels stand directly in the channels section. With more, each mode
  // has a section of its own, and the field names begin with the mode, because channel numbers
  // start again at 1.
  const bool by_mode = facts->modes > 1;
  const std::string section(form::channels.name);
  for (int mode = 1; mode <= facts->modes; ++mode) {
    for (int channel = 1; channel <= facts->channels_per_mode; ++channel) {
      const std::string mode_prefix =
          by_mode ? std::string(form::mode_field) + " " + std::to_string(mode) + " " : "";
      list.begin(by_mode ? section + "." + form::mode_table_name(mode) : section,
                 std::to_string(channel), mode_prefix + item_prefix(form::channels, channel));
      // The record number comes from model, mode and channel together; the channel number alone
      // would repeat from mode to mode.
      add_channel(list, p, channel_record_number(model, mode, channel), raw_untakeable);
    }
  }
}

void add_records_above_model(EntryList& list, const Personality& p) {
  // Without a channel count the listing starts at record 1, so each nonzero record is kept as hex.
  // With a count of 16 it starts at record 17.
  const int count = model_channel_count(p.model_index()).value_or(0);
  list.begin(std::string(form::records_above_model.name), "", prefix_of(form::records_above_model));
  for (int record = count + 1; record <= channel_record_count; ++record) {
    const auto bytes = p.channel_record_bytes(record);
    // A record of zeros gets no entry. If that holds for each one here, the section's heading does
    // not appear either, as export_text writes headings only for entries.
    if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) continue;
    list.add_hex(std::to_string(record), bytes);
  }
}

// The order of these calls is the order of the text. The top level must come first, because in
// TOML a key after a table heading belongs to that table. The entries of one section must stay
// together, since export_text writes a heading at each change of section and TOML refuses a table
// defined twice.
std::vector<FormEntry> entries_of(const Personality& p, bool raw_untakeable) {
  EntryList list;
  add_top_level(list, p);
  add_options(list, p);
  add_modes(list, p);
  add_tone_tables(list, p);
  add_radio_text(list, p);
  add_channels(list, p, raw_untakeable);
  add_records_above_model(list, p);
  return list.take();
}

}  // namespace

std::vector<FormEntry> form_entries(const Personality& p) {
  return entries_of(p, false);
}

std::string export_text(const Personality& p) {
  std::string out =
      "# A Personality file in text form. Build the file with: perstool import THIS FILE.pers\n"
      "# Frequencies in MHz, tones in Hz; a key ending in _raw holds a field's bytes as the file\n"
      "# stores them (hex), for values the readable keys cannot carry.\n";
  std::string section;
  std::string item;
  bool item_open = false;
  // Ends the inline table that is being written, and does nothing when none is open, so it can be
  // called before anything that starts a new line.
  const auto close_item = [&] {
    if (item_open) out += " }\n";
    item_open = false;
  };
  for (const FormEntry& e : entries_of(p, true)) {
    // `section` starts empty, like the section of the top-level entries, so those get no heading.
    if (e.section != section) {
      close_item();
      section = e.section;
      item.clear();
      out += "\n[" + section + "]\n";
    }
    if (e.item.empty()) {
      close_item();
      out += e.key + " = " + e.value + "\n";
      continue;
    }
    // The first entry of an item opens its line and later ones are joined by commas: item 3 with a
    // = 1 and b = 2 gives "3 = { a = 1, b = 2 }".
    if (!item_open || e.item != item) {
      close_item();
      item = e.item;
      item_open = true;
      out += item + " = { " + e.key + " = " + e.value;
      continue;
    }
    out += ", " + e.key + " = " + e.value;
  }
  // No further entry closes the last item, so without this call a text ending in a channel would
  // lack its closing brace.
  close_item();
  return out;
}

}  // namespace radioprog
