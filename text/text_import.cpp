// The import of a text form: the text scanned for what toml++ must not be given, parsed, and
// read section by section under the keys of form_keys.hpp into a personality, with every
// problem at its place.
#include <algorithm>
#include <cmath>

#include "format/bands.hpp"
#include "format/models.hpp"
#include "text/form_keys.hpp"
#include "text/form_values.hpp"
#include "text/import_reader.hpp"
#include "text/squelch_text.hpp"
#include "text/text_form.hpp"
#include "text/text_scan.hpp"

namespace radioprog {

namespace {

using form::Key;
namespace key = form::key;

// A value for these bits is given in place, not shifted down: 0x0040 sets bit 6, while 0x0050 is
// refused because bit 4 lies outside the mask.
constexpr std::uint16_t unused_option_bits = 0xFFC0;  // options bits 6-15
// When options() writes the whole word it carries these bits over from the personality, so it does
// not undo a JX flag, whichever of the two sections is read first.
constexpr std::uint16_t jx_format_bits = 0x0038;      // options bits 3-5, from the tone tables
constexpr std::uint16_t unused_flag_bits = 0xFF00;    // channel_flags bits 8-15

std::string prefix_of(const form::Section& section) {
  return std::string(section.field) + " ";
}

std::string name_of(const Key& key) {
  return std::string(key.name);
}

// Fills one Personality from the parsed tables, each section method writing its part straight into
// p_. A refused value does not stop the reading, so one import can list problems from many
// sections. The reader is held by reference and must outlive this object.
class SectionImport {
 public:
  explicit SectionImport(form::ImportReader& reader) : r_(reader) {}

  void top_level(const toml::table& root);
  Personality take() { return p_; }

 private:
  void band_and_model(const toml::table& root);
  void options(const toml::table& t);
  void modes(const toml::table& t);
  void tone_tables(const toml::table& t);
  void radio_text(const toml::table& t);
  void channels(const toml::table& t);
  void channel_set(const toml::table& t, int mode, const std::string& prefix);
  void channel(const toml::table& t, int record, const std::string& prefix);
  void records_above_model(const toml::table& t);

  form::ImportReader& r_;
  Personality p_;
};

// Checks the names of the root's keys before reading their values, then takes the sections in a
// fixed order that does not depend on the text. Band and model come first because both the
// channels and the records above the model are checked against the model.
void SectionImport::top_level(const toml::table& root) {
  std::set<std::string> section_names;
  for (const form::Section& s : form::sections)
    section_names.insert(std::string(s.name));
  r_.unknown_keys(root, form::top_level.keys, "", section_names);
  band_and_model(root);
  r_.text_field(root, name_of(key::last_used), name_of(key::last_used), p_.last_used_field());
  r_.text_field(root, name_of(key::software_id), name_of(key::software_id), p_.software_id_field());
  const auto section = [&](const form::Section& s,
                           void (SectionImport::*read)(const toml::table&)) {
    const std::string name(s.name);
    if (const toml::node* n = root.get(name)) {
      if (const toml::table* t = r_.table_of(*n, name)) (this->*read)(*t);
    }
  };
  // The channels need the model, which band_and_model has read.
  section(form::options, &SectionImport::options);
  section(form::modes, &SectionImport::modes);
  section(form::tone_tables, &SectionImport::tone_tables);
  section(form::radio_text, &SectionImport::radio_text);
  section(form::channels, &SectionImport::channels);
  section(form::records_above_model, &SectionImport::records_above_model);
}

// Both keys are required, and each takes a name or a code from 0 to 255. The type of the value
// decides: a string is looked up as a name, anything else must pass as an integer, so "5" in
// quotes is not code 5.
void SectionImport::band_and_model(const toml::table& root) {
  for (const bool is_band : {true, false}) {
    const std::string name = name_of(is_band ? key::band : key::model);
    const toml::node* n = root.get(name);
    if (!n) {
      r_.problem_at(1, 1, name,
                    is_band ? "missing: name the band, e.g. band = \"UHF 440 - 470\""
                            : "missing: name the model, e.g. model = \"16 Channel Radio\"");
      continue;
    }
    std::optional<std::uint8_t> code;
    if (const auto given = n->value_exact<std::string>()) {
      code = is_band ? band_index_of_name(*given) : model_index_of_name(*given);
      if (!code) {
        r_.problem(n->source(), name,
                   "\"" + *given + "\" is no " + name + " (" +
                       (is_band ? form::band_names_list() : form::model_names_list()) +
                       ", or a code 0 to 255)");
      }
    } else if (const auto c = r_.integer(*n, name, 0, 255)) {
      code = static_cast<std::uint8_t>(*c);
    }
    // When no code was found, the index keeps its starting value, and the later sections are read
    // against that.
    if (code && is_band) p_.set_band_index(*code);
    if (code && !is_band) p_.set_model_index(*code);
  }
}

// Rebuilds the options word from what the section holds, so a flag key that is absent leaves its
// bit clear. The other settings are changed only when their keys hold a good value.
void SectionImport::options(const toml::table& t) {
  const std::string prefix = prefix_of(form::options);
  r_.unknown_keys(t, form::options.keys, prefix);
  if (const toml::node* n = t.get(name_of(key::carrier_control_timer_minutes))) {
    const std::string field = prefix + name_of(key::carrier_control_timer_minutes);
    if (const auto minutes = r_.real(*n, field)) {
      // The timer counts half minutes: 2.5 becomes 5 and 127.5 becomes 255, while 2.25 gives 4.5
      // and is refused as not whole. Written as a negated range, the test below also refuses a
      // NaN, so the cast is reached only with a whole number from 0 to 255.
      const double halves = *minutes * 2.0;
      if (!(halves >= 0.0 && halves <= 255.0) || halves != std::floor(halves)) {
        r_.problem(n->source(), field, "must be whole or half minutes from 0 to 127.5");
      } else {
        p_.set_carrier_control_timer(static_cast<std::uint8_t>(halves));
      }
    }
  }
  std::uint16_t options = 0;
  const std::pair<const Key&, OptionBit> bits[] = {
      {key::hang_after_ptt_release, OptionBit::hang_after_ptt_release},
      {key::scan_for_squelchsentry, OptionBit::scan_for_squelchsentry},
      {key::on_hook_tx_rec_ch, OptionBit::on_hook_tx_rec_ch},
  };
  for (const auto& [k, bit] : bits) {
    if (const toml::node* n = t.get(name_of(k))) {
      if (r_.boolean(*n, prefix + name_of(k)).value_or(false))
        options = static_cast<std::uint16_t>(options | (1u << static_cast<int>(bit)));
    }
  }
  if (const toml::node* n = t.get(name_of(key::option_bits_6_15))) {
    const std::string field = prefix + name_of(key::option_bits_6_15);
    if (const auto v = r_.integer(*n, field, 0, 0xFFFF)) {
      if (*v & ~std::int64_t{unused_option_bits}) {
        r_.problem(n->source(), field,
                   "holds bits 6 to 15 of the options word only (a multiple of 0x0040)");
      } else {
        options = static_cast<std::uint16_t>(options | *v);
      }
    }
  }
  // The JX format flags (bits 3-5) come from the tone tables.
  p_.set_options(static_cast<std::uint16_t>(options | (p_.options() & jx_format_bits)));
  if (const toml::node* n = t.get(name_of(key::scan_hang_time_ms))) {
    if (const auto v = r_.integer(*n, prefix + name_of(key::scan_hang_time_ms), 0, 65535))
      p_.set_scan_hang_ms(static_cast<std::uint16_t>(*v));
  }
  if (const toml::node* n = t.get(name_of(key::option_select))) {
    const std::string field = prefix + name_of(key::option_select);
    if (const auto name = n->value_exact<std::string>()) {
      if (const auto code = form::option_select_of_name(*name)) {
        p_.set_option_select(*code);
      } else {
        r_.problem(n->source(), field,
                   "\"" + *name + "\" is no option select (" + form::option_select_names_list() +
                       ", or a code 0 to 255)");
      }
    } else if (const auto v = r_.integer(*n, field, 0, 255)) {
      p_.set_option_select(static_cast<std::uint8_t>(*v));
    }
  }
}

// Each key holds a list with one number per mode, mode 1 at index 0. A list of the wrong length is
// refused whole, while in a list of the right length a bad entry leaves only its own mode unset.
void SectionImport::modes(const toml::table& t) {
  const std::string prefix = prefix_of(form::modes);
  r_.unknown_keys(t, form::modes.keys, prefix);
  const std::pair<const Key&, void (Personality::*)(int, std::uint8_t)> rows[] = {
      {key::mode_channel, &Personality::set_mode_channel},
      {key::mode_byte_a, &Personality::set_mode_byte_a},
      {key::mode_byte_b, &Personality::set_mode_byte_b},
      {key::mode_byte_c, &Personality::set_mode_byte_c},
  };
  for (const auto& [k, set] : rows) {
    const toml::node* n = t.get(name_of(k));
    if (!n) continue;
    const std::string field = prefix + name_of(k);
    const toml::array* a = n->as_array();
    if (!a || a->size() != static_cast<std::size_t>(mode_count)) {
      r_.problem(n->source(), field, "must be a list of 8 numbers, modes 1 to 8");
      continue;
    }
    for (int m = 1; m <= mode_count; ++m) {
      if (const auto v = r_.integer(
              (*a)[static_cast<std::size_t>(m - 1)],
              field + " " + std::string(form::mode_field) + " " + std::to_string(m), 0, 255))
        (p_.*set)(m, static_cast<std::uint8_t>(*v));
    }
  }
}

void SectionImport::tone_tables(const toml::table& t) {
  std::set<int> seen;
  for (const auto& [key_pointer, node_pointer] : form::in_text_order(t)) {
    const auto table =
        r_.number_key(*key_pointer, tone_table_count, std::string(form::tone_tables.field), seen);
    if (!table) continue;
    const std::string prefix = prefix_of(form::tone_tables) + std::to_string(*table) + " ";
    const toml::table* tt = r_.table_of(*node_pointer, prefix);
    if (!tt) continue;
    r_.unknown_keys(*tt, form::tone_tables.keys, prefix);
    // Left out, the flag keeps its state; given but not a boolean, it is set to false.
    if (const toml::node* n = tt->get(name_of(key::jx_format)))
      p_.set_jx_format(*table, r_.boolean(*n, prefix + name_of(key::jx_format)).value_or(false));
    for (int k = 0; k < tones_per_table; ++k) {
      const std::string name = name_of(form::tone_keys[k]);
      if (const auto hz = r_.real_field(*tt, name, prefix + name)) p_.set_tone_bits(*table, k, *hz);
    }
  }
}

// The keys are line numbers and not fixed names, so the accepted names are built here: each line's
// number, alone and with the raw suffix.
void SectionImport::radio_text(const toml::table& t) {
  const std::string prefix = prefix_of(form::radio_text);
  std::set<std::string> lines;
  for (int line = 1; line <= radio_text_line_count; ++line) {
    lines.insert(std::to_string(line));
    lines.insert(std::to_string(line) + std::string(form::raw_suffix));
  }
  r_.unknown_keys(t, {}, prefix, lines);
  for (int line = 1; line <= radio_text_line_count; ++line) {
    const std::string name = std::to_string(line);
    r_.text_field(t, name, prefix + name, p_.radio_text_field(line));
  }
}

// The shape of the section depends on the model: with one mode the channels stand directly in it,
// with more there is a table for each mode. A model code without facts takes the first path, where
// channel_set refuses each channel it finds.
void SectionImport::channels(const toml::table& t) {
  const auto facts = model_facts(p_.model_index());
  if (!facts || facts->modes == 1) {
    channel_set(t, 1, "");
    return;
  }
  const std::string section(form::channels.name);
  std::set<unsigned> seen;
  for (const auto& [key_pointer, node_pointer] : form::in_text_order(t)) {
    const std::string name(key_pointer->str());
    const std::string_view prefix = form::mode_table_prefix;
    // Searching from position 0 matches only at the start of the name. A name without the prefix
    // gets no number and meets the same refusal as a mode out of range.
    const auto mode = name.rfind(prefix, 0) == 0
                          ? form::whole_number(name.substr(prefix.size()), 99)
                          : std::nullopt;
    if (!mode || *mode < 1 || *mode > static_cast<unsigned>(facts->modes)) {
      r_.problem(key_pointer->source(), section + " " + name,
                 "is not a mode: the " + std::to_string(facts->channel_count) +
                     "-channel radio's channels are under [" + section + "." +
                     form::mode_table_name(1) + "] to [" + section + "." +
                     form::mode_table_name(facts->modes) + "]");
      continue;
    }
    const std::string mode_name = std::string(form::mode_field) + " " + std::to_string(*mode);
    // TOML itself refuses the same key twice in a table, so a repeat here means one number written
    // in two ways.
    if (!seen.insert(*mode).second) {
      r_.problem(key_pointer->source(), mode_name, "mode numbered twice");
      continue;
    }
    if (const toml::table* mt = r_.table_of(*node_pointer, mode_name + " " + section))
      channel_set(*mt, static_cast<int>(*mode), mode_name + " ");
  }
}

// Reads the channels of one mode, numbered from 1 within it. The number is checked against the
// model first, so channel_record_number is asked only about channels that the model has.
void SectionImport::channel_set(const toml::table& t, int mode, const std::string& prefix) {
  const std::uint8_t model = p_.model_index();
  const auto facts = model_facts(model);
  const int per_mode = facts ? facts->channels_per_mode : 0;
  const std::string channel_word(form::channels.field);
  std::set<int> seen;
  for (const auto& [key_pointer, node_pointer] : form::in_text_order(t)) {
    const std::string name(key_pointer->str());
    const auto n = form::whole_number(name, 9999);
    const std::string field = prefix + channel_word + " " + name;
    if (per_mode == 0) {
      r_.problem(key_pointer->source(), field,
                 "this model code has no channels of its own (use [" +
                     std::string(form::records_above_model.name) + "])");
      continue;
    }
    const std::string channels_are = "its channels are 1 to " + std::to_string(per_mode);
    if (!n) {
      r_.problem(key_pointer->source(), field, "is not a channel number: " + channels_are);
      continue;
    }
    if (*n < 1 || static_cast<int>(*n) > per_mode) {
      r_.problem(key_pointer->source(), field, "outside the model: " + channels_are);
      continue;
    }
    const int c = static_cast<int>(*n);
    const std::string channel_name = prefix + channel_word + " " + std::to_string(c);
    if (!seen.insert(c).second) {
      r_.problem(key_pointer->source(), channel_name, "channel numbered twice");
      continue;
    }
    if (const toml::table* ct = r_.table_of(*node_pointer, field))
      channel(*ct, channel_record_number(model, mode, c), channel_name + " ");
  }
}

// Fills one record. Frequencies and squelches are written only when their keys give a good value,
// but the flags are put together and written each time, even when no flag key is present.
void SectionImport::channel(const toml::table& t, int record, const std::string& prefix) {
  r_.unknown_keys(t, form::channels.keys, prefix);
  // c is const and nothing is stored back, yet its setters change p_: it stands for the record
  // inside the personality and is no copy of it.
  const ChannelRecord c = p_.channel(record);
  if (const auto tx = r_.real_field(t, name_of(key::tx), prefix + name_of(key::tx)))
    c.set_tx_freq_bits(*tx);
  if (const auto rx = r_.real_field(t, name_of(key::rx), prefix + name_of(key::rx)))
    c.set_rx_freq_bits(*rx);
  for (const bool tx : {true, false}) {
    const std::string name = name_of(tx ? key::tx_squelch : key::rx_squelch);
    const std::string field = prefix + name;
    bool raw = false;
    // pick chooses between the plain key and its raw form and sets `raw` to say which, and that
    // decides whether the value is read as two bytes or as squelch text.
    const toml::node* n = r_.pick(t, name, raw, field);
    if (!n) continue;
    std::optional<SquelchWord> word;
    if (raw) {
      std::array<std::uint8_t, 2> bytes{};
      if (r_.raw_bytes(*n, field, bytes)) word = SquelchWord(load_u16_le(bytes.data()));
    } else if (const auto text = r_.string(*n, field)) {
      const form::SquelchParse parsed = form::parse_squelch(*text);
      if (!parsed.word) r_.problem(n->source(), field, parsed.what);
      word = parsed.word;
    }
    if (word && tx) c.set_tx_squelch(*word);
    if (word && !tx) c.set_rx_squelch(*word);
  }
  // Starts from a fresh ChannelFlags and not from the record's own flags, so a key that is absent
  // gives the default state.
  ChannelFlags f;
  if (const toml::node* n = t.get(name_of(key::tone_table))) {
    if (const auto v = r_.integer(*n, prefix + name_of(key::tone_table), 0, 3))
      f = f.with_tone_table_number(static_cast<int>(*v));
  }
  if (const toml::node* n = t.get(name_of(key::seqcall)))
    f = f.with_seqcall_decode(r_.boolean(*n, prefix + name_of(key::seqcall)).value_or(false));
  if (const toml::node* n = t.get(name_of(key::cct)))
    f = f.with_channel_cct(r_.boolean(*n, prefix + name_of(key::cct)).value_or(false));
  if (const toml::node* n = t.get(name_of(key::decode))) {
    const std::string field = prefix + name_of(key::decode);
    if (const auto letters = r_.string(*n, field)) {
      if (const auto decode = form::decode_flags(*letters)) {
        // The decode letters, like the high bits further down, are joined with OR on the raw word,
        // so they add to the flags already set and clear none.
        f = ChannelFlags(static_cast<std::uint16_t>(f.word() | decode->word()));
      } else {
        r_.problem(
            n->source(), field,
            "\"" + *letters + "\" is not a set of decode letters Q, S, I, G, each at most once");
      }
    }
  }
  if (const toml::node* n = t.get(name_of(key::flag_bits_8_15))) {
    const std::string field = prefix + name_of(key::flag_bits_8_15);
    if (const auto v = r_.integer(*n, field, 0, 0xFFFF)) {
      if (*v & ~std::int64_t{unused_flag_bits}) {
        r_.problem(n->source(), field,
                   "holds bits 8 to 15 of the flags word only (a multiple of 0x0100)");
      } else {
        f = ChannelFlags(static_cast<std::uint16_t>(f.word() | *v));
      }
    }
  }
  c.set_channel_flags(f);
}

// With a model of 16 channels, record 16 is refused here and record 17 is taken. A model code
// without a channel count gives 0, and then no record is turned away as a channel of the model.
void SectionImport::records_above_model(const toml::table& t) {
  const int count = model_channel_count(p_.model_index()).value_or(0);
  const std::string what(form::records_above_model.field);
  std::set<int> seen;
  for (const auto& [key_pointer, node_pointer] : form::in_text_order(t)) {
    const auto record = r_.number_key(*key_pointer, channel_record_count, what, seen);
    if (!record) continue;
    const std::string field = what + " " + std::to_string(*record);
    if (*record <= count) {
      r_.problem(
          key_pointer->source(), field,
          "is a channel of the model: give it under [" + std::string(form::channels.name) + "]");
      continue;
    }
    r_.raw_bytes(*node_pointer, field, p_.channel_record_bytes(*record));
  }
}

// toml++'s words for a key given twice name a quoted key garbled ('"5"5" '): the key is named
// as the text gives it instead.
std::string syntax_problem(std::string_view text, const toml::parse_error& e) {
  std::string what(e.description());
  // This depends on the wording of toml++: a description without these words is passed on as it
  // is.
  if (what.find("cannot redefine existing") == std::string::npos) return what;
  const bool header = what.find("table header") != std::string::npos;
  if (const auto name = form::key_at(text, e.source().begin.line, e.source().begin.column, header))
    return "the key " + *name + " is given twice";
  return what;
}

}  // namespace

std::string problem_line(std::string_view text_name, const TextProblem& problem) {
  return std::string(text_name) + ":" + std::to_string(problem.line) + ":" +
         std::to_string(problem.column) + ": " + problem.field + ": " + problem.what;
}

// Scans, parses, then reads the sections, each stage only if the one before let the text through.
// Problems of the scan and problems of the sections therefore do not appear in one list.
TextImport import_text(std::string_view text) {
  TextImport result;
  form::ScannedText scanned = form::scan_text(text);
  std::vector<TextProblem> problems = std::move(scanned.problems);
  if (problems.empty()) {
    form::ImportReader reader(scanned.text);
    SectionImport sections(reader);
    try {
      const toml::table root = toml::parse(scanned.text);
      sections.top_level(root);
    } catch (const toml::parse_error& e) {
      reader.problem(e.source(), "syntax", syntax_problem(scanned.text, e));
    }
    problems = reader.take_problems();
    // The personality is handed over even when there are problems, holding what could be read, so
    // the problems must be looked at before it is relied on.
    result.personality = sections.take();
  }
  // Problems were gathered section by section and are put into text order here. The stable sort
  // keeps those at one place in the order found, such as a missing band before a missing model,
  // both at 1:1.
  std::stable_sort(problems.begin(), problems.end(),
                   [](const TextProblem& a, const TextProblem& b) {
                     return a.line != b.line ? a.line < b.line : a.column < b.column;
                   });
  if (problems.size() > listed_problems) {
    result.unlisted_problems = problems.size() - listed_problems;
    problems.resize(listed_problems);
  }
  result.problems = std::move(problems);
  return result;
}

// Finds where a value stands in the text. `table` is a dotted path, empty for the root; `item` is
// an entry within that table, or empty when the key stands directly in it.
std::optional<TextPlace> value_place(std::string_view text, std::string_view table,
                                     std::string_view item, std::string_view key) {
  // As the importer does, nothing that it refuses unparsed reaches the parser.
  const form::ScannedText scanned = form::scan_text(text);
  if (!scanned.problems.empty()) return std::nullopt;
  const auto place_of = [](const toml::source_region& where) {
    return TextPlace{where.begin.line, where.begin.column};
  };
  try {
    const toml::table root = toml::parse(scanned.text);
    const toml::table* t = &root;
    // Walks down the path one name at a time. For "a.b" the first dot is at 1, so the next start
    // is 2; then no dot is found, min gives the length 3, and start becomes 4, which ends the
    // loop. A name that is missing or is no table makes t null and ends it too.
    for (std::size_t start = 0; t && start < table.size();) {
      const std::size_t dot = std::min(table.find('.', start), table.size());
      t = t->get_as<toml::table>(table.substr(start, dot - start));
      start = dot + 1;
    }
    if (!t) return std::nullopt;
    const auto value_of = [&](const toml::table& in) -> const toml::node* {
      if (const toml::node* value = in.get(key)) return value;
      return in.get(std::string(key) + std::string(form::raw_suffix));
    };
    if (item.empty()) {
      if (const toml::node* value = value_of(*t)) return place_of(value->source());
      return std::nullopt;
    }
    const auto number = form::whole_number(item, 9999);
    for (const auto& [item_key, node] : *t) {
      // An item matches by its text or, when both are numbers, by value, so another spelling of
      // the same number is found as well.
      if (item_key.str() != item && (!number || form::whole_number(item_key.str(), 9999) != number))
        continue;
      const toml::table* inline_table = node.as_table();
      const toml::node* value = inline_table ? value_of(*inline_table) : nullptr;
      // When the item is no table or lacks the key, the place of the item's own key is given
      // instead.
      return place_of(value ? value->source() : item_key.source());
    }
  } catch (const toml::parse_error&) {
  }
  // Reached both when no item matches and when the parser rejects the text; the caller is not told
  // which.
  return std::nullopt;
}

}  // namespace radioprog
