/*
 * Turns a personality into TOML text and reads such text back. form_entries lists the fields as
 * keys and values, using raw hex where the readable form would lose something, and export_text
 * lays them out as sections and inline tables. Importer goes the other way: it refuses non-ASCII
 * text, parses the rest, sets band and model first because the channel sections depend on the
 * model, and collects problems instead of stopping at the first bad value. Several helpers serve
 * both directions, so what the export writes and what the import accepts have to change together.
 */
#include "text/text_form.hpp"

// toml++ 3.3.0 checks some of its own states with assertions that a malformed text can break
// (a list cut short by a closing brace), and without NDEBUG they stop the
// program, with NDEBUG under clang they become assumptions the optimiser may build on. It then
// reports that text as a parse error all the same, which is what a person who typed it needs: so
// its assertions are no-ops here, whatever the build. No other file includes toml++.
#pragma push_macro("NDEBUG")
#undef NDEBUG
// Has to be defined before toml.hpp is included, because the header settles its assertion macro
// while it is being read.
#define TOML_ASSERT(expr) static_cast<void>(0)
#include <toml++/toml.h>
#pragma pop_macro("NDEBUG")

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "format/digital_codes.hpp"
#include "text/report.hpp"

namespace radioprog {

namespace {

constexpr std::uint16_t unused_option_bits = 0xFFC0;  // options bits 6-15
constexpr std::uint16_t unused_flag_bits = 0xFF00;    // channel_flags bits 8-15
// 4095 in tenths of a hertz, so the highest tone is 409.5 Hz.
constexpr std::uint16_t highest_squelch_value = 0x0FFF;
// form_entries names codes up to this one and band_index_of_name searches the same range, so a
// band added to the report stays a bare number in the text until this is raised.
constexpr int highest_band_code = 4;            // the bands the report names
constexpr int highest_model_code = 3;           // the models the report names
constexpr const char* decode_letters = "QSIG";  // the report's order
constexpr const char* ste_word = "STE";
constexpr const char* step_word = "6.25 kHz";

// ---------------------------------------------------------------------------------------------
// Values as text.

std::string hex_of(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  for (const std::uint8_t b : bytes) {
    // High half first: 0x4F becomes "4F", the order in which raw_bytes reads the pair back.
    text += digits[b >> 4];
    text += digits[b & 0x0F];
  }
  return text;
}

// Pads to four digits, so 64 becomes 0x0040. TOML reads the 0x prefix as an integer, which lets
// the importer take the value as a whole number.
std::string hex_integer(unsigned v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

// The bytes of a double's bit pattern as the file stores them, low byte first.
std::array<std::uint8_t, 8> bytes_of_bits(std::uint64_t bits) {
  std::array<std::uint8_t, 8> bytes{};
  store_u64_le(bytes.data(), bits);
  return bytes;
}

// Low byte first, to match load_u16_le in Importer::channel: 0x1234 becomes the bytes 34 12 and
// the text "3412".
std::array<std::uint8_t, 2> bytes_of_word(std::uint16_t v) {
  std::array<std::uint8_t, 2> bytes{};
  store_u16_le(bytes.data(), v);
  return bytes;
}

// The shortest decimal that reads back to the same double, always with a point or an exponent
// so that TOML reads it as a float.
std::string real_text(double v) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, v);
  std::string s(text, result.ptr);
  // std::to_chars writes 100.0 as "100", which TOML would take for an integer and bits_read_back
  // would then refuse.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// The bit pattern that an import takes from `text` as a number: toml++ reads it exactly as it
// reads the text form.
std::optional<std::uint64_t> bits_read_back(const std::string& text) {
  try {
    const toml::table t = toml::parse("v = " + text);
    // value_exact gives nothing for an integer, so the text has to be a TOML float to count as
    // read back. A parse error ends in the same empty result.
    if (const auto v = t["v"].value_exact<double>()) return std::bit_cast<std::uint64_t>(*v);
  } catch (const toml::parse_error&) {
  }
  return std::nullopt;
}

// The readable text of a double given by its stored bits, when that text carries it exactly:
// a finite value other than negative zero, whose shortest decimal reads back to the same bits.
// Everything is decided on the bits, so no register of any target (an x87 one quiets a
// signaling NaN, and holds more precision than a double) can change the answer; a finite
// double's value passes through any register unchanged.
std::optional<std::string> readable_real(std::uint64_t bits) {
  constexpr std::uint64_t exponent_bits = 0x7FF0'0000'0000'0000;
  constexpr std::uint64_t negative_zero_bits = 0x8000'0000'0000'0000;
  // Exponent bits all set mean infinity or NaN. The mask finds them before the bits are ever
  // loaded as a double. Positive zero has no bit set, passes this test and becomes "0.0".
  if ((bits & exponent_bits) == exponent_bits || bits == negative_zero_bits) return std::nullopt;
  std::string text = real_text(std::bit_cast<double>(bits));
  // An empty optional compares unequal to any number, so a text that failed to read back is turned
  // away here too.
  if (bits_read_back(text) != bits) return std::nullopt;
  return text;
}

std::string quoted(std::string_view s) {
  std::ostringstream out;
  const toml::value<std::string> v{std::string(s)};
  // With no format flags set, toml++ writes a basic string in double quotes and escapes what needs
  // it, so a quote or a backslash inside the value cannot end the string early.
  out << toml::toml_formatter(v, toml::format_flags::none);
  return out.str();
}

// Space to tilde, which leaves out control characters and DEL (0x7F). readable_text and
// Importer::text_field share this test, so both directions agree on which texts need the raw form.
bool printable(std::uint8_t c) {
  return c >= 0x20 && c <= 0x7E;
}

// The text of a NUL-terminated field when the readable form carries the field exactly: a NUL
// inside the field, only printable characters before it, only zeros after it.
std::optional<std::string> readable_text(std::span<const std::uint8_t> field) {
  // The bytes 41 42 00 00 read as "AB". With 41 00 42 00 the 42 after the NUL would be lost, so
  // that field goes to the raw form, as does one filled to its last byte without a NUL. A zero
  // first byte gives an empty text, which is a valid result and differs from nothing.
  const auto nul = std::find(field.begin(), field.end(), std::uint8_t{0});
  if (nul == field.end()) return std::nullopt;
  if (!std::all_of(field.begin(), nul, printable)) return std::nullopt;
  if (!std::all_of(nul, field.end(), [](std::uint8_t b) { return b == 0; })) return std::nullopt;
  return std::string(field.begin(), nul);
}

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  // A text that is empty or all spaces has to leave here, since substr throws for a start of npos.
  // Tabs are not stripped.
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(' ');
  return std::string(s.substr(first, last - first + 1));
}

// Letters in lower case and no spaces, for names that a person may type loosely.
std::string folded(std::string_view s) {
  std::string out;
  for (const char c : s) {
    // Dropping the spaces makes "UHF 440 - 470" and "uhf440-470" compare equal.
    if (c == ' ' || c == '\t') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// An empty result means that the code has no name, and form_entries then writes the number. Code 1
// is such a gap: it is exported as 1 and comes back through the integer branch of
// Importer::options.
std::string option_select_name(std::uint8_t code) {
  switch (code) {
    case 0:
      return "front programmable";
    case 2:
      return "fixed";
    case 3:
      return "selected channel";
    default:
      return {};
  }
}

// The 0 for a model without a channel count keeps the channel loops empty and leaves every record
// to the records_above_model section.
int readable_channel_count(std::uint8_t model_index) {
  return model_channel_count(model_index).value_or(0);
}

// ---------------------------------------------------------------------------------------------
// Squelch code words as short texts: "none", "tone 100.0", "digital 023", "inverted 047", then
// ", STE" and ", 6.25 kHz" when those bits are set. The inverted number is the one the report
// prints after its letter I.

struct SquelchParse {
  std::optional<SquelchWord> word;
  std::string what;  // why the text is no squelch code, when word is empty
};

// Changes ASCII letters alone, whatever the locale. Unlike folded it keeps spaces, which the
// caller has already cut away.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<unsigned> whole_number(std::string_view s, unsigned most) {
  // The cap of five characters counts leading zeros, so "00023" is read as 23 while "000023" is
  // refused. It also keeps the number small enough not to overflow.
  if (s.empty() || s.size() > 5) return std::nullopt;
  unsigned v = 0;
  const auto result = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character that is no digit without calling it an error, so the
  // end pointer has to be compared: "12a" would otherwise pass as 12. A sign or a leading space
  // fails at once.
  if (result.ec != std::errc() || result.ptr != s.data() + s.size() || v > most)
    return std::nullopt;
  return v;
}

// A tone in hertz with at most one decimal, as tenths of a hertz.
std::optional<std::uint16_t> tone_tenths(std::string_view s) {
  // The point is optional: "67" counts as 67.0 and gives 670. ".5" is refused, because
  // whole_number takes no empty text.
  const auto point = s.find('.');
  const std::string_view whole = s.substr(0, point);
  std::string_view tenth =
      point == std::string_view::npos ? std::string_view("0") : s.substr(point + 1);
  if (tenth.size() != 1) return std::nullopt;
  const auto w = whole_number(whole, highest_squelch_value / 10);
  const auto t = whole_number(tenth, 9);
  // 409.5 gives 4095 and passes. 409.6 gives 4096 and is stopped by the last test, although both
  // of its halves are within their own limits.
  if (!w || !t || *w * 10 + *t > highest_squelch_value) return std::nullopt;
  return static_cast<std::uint16_t>(*w * 10 + *t);
}

// The first comma part names the code and the parts after it are flag words, in any order. The
// result holds either a word and an empty reason or no word and a reason that Importer::channel
// reports as it stands.
SquelchParse parse_squelch(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto comma = text.find(',', start);
    // When no comma is left, the count computed from npos runs past the end and substr clips it to
    // the rest of the text.
    parts.push_back(trimmed(text.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  SquelchWord word;
  // The loop pushes a part before it tests for the end, so parts[0] exists even for an empty text.
  // The reference points into parts, which must not grow from here on.
  const std::string& code = parts[0];
  const auto space = code.find(' ');
  const std::string kind = lower(code.substr(0, space));
  const std::string number =
      space == std::string::npos ? std::string() : trimmed(code.substr(space));
  // "none 5" fails this test and falls through to the last branch, where the whole code is
  // reported.
  if (kind == "none" && number.empty()) {
    word = SquelchWord();
  } else if (kind == "tone") {
    const auto tenths = tone_tenths(number);
    if (!tenths) return {std::nullopt, "\"" + number + "\" is no tone from 0.0 to 409.5 Hz"};
    word = SquelchWord().with_kind(SquelchKind::tone).with_value(*tenths);
  } else if (kind == "digital" || kind == "inverted") {
    // The digits of a code are read as a decimal number: "023" is looked up as 23, and the %03u in
    // squelch_text puts the zero back.
    const auto n = whole_number(number, 9999);
    const bool inverted = kind == "inverted";
    // A number that could not be read skips the lookup, so it ends in the same message as a number
    // that the code table lacks.
    const auto stored = !n         ? std::nullopt
                        : inverted ? stored_value_of_inverted_code(static_cast<std::uint16_t>(*n))
                                   : stored_value_of_code(static_cast<std::uint16_t>(*n));
    if (!stored)
      return {std::nullopt, "\"" + number + "\" is no " + kind + " code of the code table"};
    word = SquelchWord()
               .with_kind(inverted ? SquelchKind::inverted : SquelchKind::digital)
               .with_value(*stored);
  } else {
    return {std::nullopt,
            "\"" + code + "\" is no squelch code (none, tone 100.0, digital 023, inverted 047)"};
  }
  bool ste = false;
  bool step = false;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string w = folded(parts[i]);
    // Both sides are folded, so "6.25khz" is accepted. The pointer picks the flag to set, which
    // leaves one place to handle an unknown word and a repeated one. An empty part, as after a
    // trailing comma, matches neither word and is refused.
    bool* flag = w == folded(ste_word) ? &ste : w == folded(step_word) ? &step : nullptr;
    if (!flag) {
      return {std::nullopt, "\"" + parts[i] + "\" is no squelch word (STE, 6.25 kHz)"};
    }
    if (*flag) return {std::nullopt, "\"" + parts[i] + "\" is given twice"};
    *flag = true;
  }
  // The flag bits are added last, so they apply to whichever kind was chosen above, "none"
  // included.
  return {word.with_ste(ste).with_step_6k25(step), {}};
}

// Builds a candidate text and lets parse_squelch judge it, so a spelling changed here has to be
// accepted there as well. When nothing is returned, add_channel writes the stored word in raw
// form.
std::optional<std::string> squelch_text(SquelchWord w) {
  char text[48];
  switch (w.kind()) {
    case SquelchKind::none:
      // The text "none" has no room for a value, so a nonzero one is turned away before any text
      // is made.
      if (w.value() != 0) return std::nullopt;
      std::snprintf(text, sizeof text, "none");
      break;
    case SquelchKind::tone:
      // A value of 1273 gives 127 and the remainder 3, printed as "tone 127.3".
      std::snprintf(text, sizeof text, "tone %u.%u", w.value() / 10u, w.value() % 10u);
      break;
    case SquelchKind::digital:
      std::snprintf(text, sizeof text, "digital %03u",
                    static_cast<unsigned>(code_number_of(w.value())));
      break;
    case SquelchKind::inverted:
      std::snprintf(text, sizeof text, "inverted %03u",
                    static_cast<unsigned>(inverted_code_of(w.value())));
      break;
  }
  std::string s = text;
  if (w.ste()) s += std::string(", ") + ste_word;
  if (w.step_6k25()) s += std::string(", ") + step_word;
  // A stored value that the code table does not give back (or gives back from another row)
  // has no readable form.
  const SquelchParse back = parse_squelch(s);
  if (!back.word || *back.word != w) return std::nullopt;
  return s;
}

// The array follows the order of decode_letters, one flag for each position. With S and G on the
// result is "SG", and with no flag on it is an empty text, which the importer accepts again.
std::string decode_text(ChannelFlags f) {
  const bool on[] = {f.decode_q(), f.decode_s(), f.decode_i(), f.decode_g()};
  std::string letters;
  for (int i = 0; i < 4; ++i)
    if (on[i]) letters += decode_letters[i];
  return letters;
}

// ---------------------------------------------------------------------------------------------
// Export.

class EntryList {
 public:
  // Sets the place that later adds are stamped with, until the next call. An empty item means keys
  // that stand directly in the section rather than in an inline table.
  void begin(std::string section, std::string item, std::string field_prefix) {
    section_ = std::move(section);
    item_ = std::move(item);
    prefix_ = std::move(field_prefix);
  }
  void add(std::string key, std::string value, std::string field_name = {}) {
    // The copy has to be made before the key is moved into the entry below.
    if (field_name.empty()) field_name = key;
    entries_.push_back(
        {section_, item_, std::move(key), std::move(value), prefix_ + field_name, false});
  }
  void add_raw(const std::string& key, std::span<const std::uint8_t> bytes) {
    // The field name leaves out the suffix, so the readable and the raw entry of a field carry the
    // same name.
    entries_.push_back({section_, item_, key + "_raw", quoted(hex_of(bytes)), prefix_ + key, true});
  }
  void add_bits(const std::string& key, unsigned bits) {
    entries_.push_back({section_, item_, key, hex_integer(bits), prefix_ + key, true});
  }
  // A double by its stored bits: the raw form holds those bits, never a value's.
  void add_real(const std::string& key, std::uint64_t bits) {
    if (const auto text = readable_real(bits)) {
      add(key, *text);
    } else {
      add_raw(key, bytes_of_bits(bits));
    }
  }
  void add_text(const std::string& key, std::span<const std::uint8_t> field) {
    if (const auto text = readable_text(field)) {
      add(key, quoted(*text));
    } else {
      add_raw(key, field);
    }
  }
  std::vector<FormEntry> take() { return std::move(entries_); }

 private:
  std::string section_;
  std::string item_;
  std::string prefix_;
  std::vector<FormEntry> entries_;
};

std::string bool_text(bool on) {
  return on ? "true" : "false";
}

// Mode numbers start at 1 while positions in the list start at 0. Importer::modes undoes the same
// shift.
std::string byte_array(const Personality& p, std::uint8_t (Personality::*get)(int) const) {
  std::string s = "[";
  for (int m = 1; m <= mode_count; ++m) {
    if (m > 1) s += ", ";
    s += std::to_string((p.*get)(m));
  }
  return s + "]";
}

// Frequencies are handed on as stored bits and not as doubles, so a pattern that is no ordinary
// number reaches the raw form unchanged.
void add_channel(EntryList& list, ConstChannelRecord c) {
  list.add_real("tx", c.tx_freq_bits());
  list.add_real("rx", c.rx_freq_bits());
  for (const bool tx : {true, false}) {
    const std::string key = tx ? "tx_squelch" : "rx_squelch";
    const SquelchWord w = tx ? c.tx_squelch() : c.rx_squelch();
    if (const auto text = squelch_text(w)) {
      list.add(key, quoted(*text));
    } else {
      list.add_raw(key, bytes_of_word(w.word()));
    }
  }
  const ChannelFlags f = c.channel_flags();
  list.add("tone_table", std::to_string(f.tone_table_number()));
  list.add("seqcall", bool_text(f.seqcall_decode()));
  list.add("decode", quoted(decode_text(f)));
  list.add("cct", bool_text(f.channel_cct()));
  // Masked but not shifted, so that the importer can OR the number straight back: a flags word of
  // 0x0105 writes 0x0100.
  if (f.word() & unused_flag_bits) list.add_bits("flag_bits_8_15", f.word() & unused_flag_bits);
}

}  // namespace

// Tries the known codes in rising order and compares folded names, so spaces and case do not
// matter. A name that fits none gives nothing, and the caller does the reporting.
std::optional<std::uint8_t> band_index_of_name(std::string_view name) {
  for (int code = 0; code <= highest_band_code; ++code) {
    if (folded(name) == folded(band_name(static_cast<std::uint8_t>(code))))
      return static_cast<std::uint8_t>(code);
  }
  return std::nullopt;
}

// Works like band_index_of_name. The trimming that form_entries applies to a model name does no
// harm, since folding drops the spaces on both sides.
std::optional<std::uint8_t> model_index_of_name(std::string_view name) {
  for (int code = 0; code <= highest_model_code; ++code) {
    if (folded(name) == folded(model_name(static_cast<std::uint8_t>(code))))
      return static_cast<std::uint8_t>(code);
  }
  return std::nullopt;
}

// The order of these groups is the order of the text. The top-level entries have to come first,
// because once TOML has seen a table header there is no way back to the root table.
std::vector<FormEntry> form_entries(const Personality& p) {
  EntryList list;
  list.begin("", "", "");
  const std::uint8_t band = p.band_index();
  const std::uint8_t model = p.model_index();
  list.add("band", band <= highest_band_code ? quoted(band_name(band)) : std::to_string(band));
  list.add("model", model <= highest_model_code ? quoted(trimmed(model_name(model)))
                                                : std::to_string(model));
  list.add_text("last_used", p.last_used_field());
  list.add_text("software_id", p.software_id_field());

  list.begin("options", "", "options ");
  // The stored byte counts half minutes, so 5 is written as 2.5. Importer::options doubles it
  // again.
  list.add("carrier_control_timer_minutes", real_text(p.carrier_control_timer() * 0.5));
  list.add("hang_after_ptt_release", bool_text(p.hang_after_ptt_release()));
  list.add("scan_for_squelchsentry", bool_text(p.scan_for_squelchsentry()));
  list.add("scan_hang_time_ms", std::to_string(p.scan_hang_ms()));
  list.add("on_hook_tx_rec_ch", bool_text(p.on_hook_tx_rec_ch()));
  const std::string select = option_select_name(p.option_select());
  list.add("option_select", select.empty() ? std::to_string(p.option_select()) : quoted(select));
  // Written when one of these bits is set and left out otherwise: an options word of 0x0081 writes
  // 0x0080, and bit 0 is left to its own key.
  if (p.options() & unused_option_bits)
    list.add_bits("bits_6_15", p.options() & unused_option_bits);

  list.begin("modes", "", "modes ");
  list.add("channel", byte_array(p, &Personality::mode_channel));
  list.add("byte_a", byte_array(p, &Personality::mode_byte_a));
  list.add("byte_b", byte_array(p, &Personality::mode_byte_b));
  list.add("byte_c", byte_array(p, &Personality::mode_byte_c));

  for (int t = 1; t <= tone_table_count; ++t) {
    list.begin("tone_tables", std::to_string(t), "tone table " + std::to_string(t) + " ");
    list.add("jx_format", bool_text(p.jx_format(t)));
    // The tone index picks its letter from "abcd", so tones_per_table may not exceed four.
    // Importer::tone_tables relies on the same letters.
    for (int k = 0; k < tones_per_table; ++k)
      list.add_real(std::string(1, "abcd"[k]), p.tone_bits(t, k));
  }

  list.begin("radio_text", "", "radio text ");
  for (int line = 1; line <= radio_text_line_count; ++line)
    list.add_text(std::to_string(line), p.radio_text_field(line));

  const int count = readable_channel_count(model);
  // Index 2 is the model whose channels are split into modes of 16. Importer::channels and
  // channel_set test for the same index and have to agree with this.
  const bool modes = model == 2;
  for (int record = 1; record <= count; ++record) {
    // Record 36 gives mode 35 / 16 + 1 = 3 and channel 35 % 16 + 1 = 4. Without modes the record
    // number is the channel number.
    const int mode = modes ? (record - 1) / 16 + 1 : 1;
    const int channel = modes ? (record - 1) % 16 + 1 : record;
    const std::string mode_text = std::to_string(mode);
    list.begin(modes ? "channels.mode_" + mode_text : "channels", std::to_string(channel),
               (modes ? "mode " + mode_text + " " : std::string()) + "channel " +
                   std::to_string(channel) + " ");
    add_channel(list, p.channel(channel_record_number(model, mode, channel)));
  }

  list.begin("records_above_model", "", "record ");
  // Starts right after the model's last channel, so a model with 16 channels begins at record 17
  // and one without a count begins at record 1. Records that hold nothing but zeros are skipped.
  for (int record = count + 1; record <= channel_record_count; ++record) {
    const auto bytes = p.channel_record_bytes(record);
    if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) continue;
    const std::string key = std::to_string(record);
    list.add_raw(key, bytes);
    // The section holds nothing but raw records: their keys need no suffix.
  }
  auto entries = list.take();
  // Four is the length of "_raw": the key 17_raw becomes 17, the plain number that number_key
  // reads on import.
  for (auto& e : entries)
    if (e.section == "records_above_model") e.key = e.key.substr(0, e.key.size() - 4);
  return entries;
}

std::string export_text(const Personality& p) {
  std::string out =
      "# A Personality file in text form. Build the file with: perstool import THIS FILE.pers\n"
      "# Frequencies in MHz, tones in Hz; a key ending in _raw holds a field's bytes as the file\n"
      "# stores them (hex), for values the readable keys cannot carry.\n";
  std::string section;
  std::string item;
  bool item_open = false;
  // Writes the closing brace once, and nothing when no inline table is open.
  const auto close_item = [&] {
    if (item_open) out += " }\n";
    item_open = false;
  };
  for (const FormEntry& e : form_entries(p)) {
    // Top-level entries carry an empty section, equal to the starting value here, so no header is
    // written above them.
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
    // The entries of an item have to be adjacent. A change of item closes the line, and coming
    // back to an earlier item would write its key a second time, which TOML refuses.
    if (!item_open || e.item != item) {
      close_item();
      item = e.item;
      item_open = true;
      out += item + " = { " + e.key + " = " + e.value;
      continue;
    }
    out += ", " + e.key + " = " + e.value;
  }
  // The final item is not followed by an entry that would close it.
  close_item();
  return out;
}

// Puts the place first, as in "radio.toml:3:9: band: must be ...", with the field name between the
// place and the reason.
std::string problem_line(std::string_view text_name, const TextProblem& problem) {
  return std::string(text_name) + ":" + std::to_string(problem.line) + ":" +
         std::to_string(problem.column) + ": " + problem.field + ": " + problem.what;
}

// ---------------------------------------------------------------------------------------------
// Import.

namespace {

using KeyedNode = std::pair<const toml::key*, const toml::node*>;

// The keys of a table in the order of the text (toml++ keeps them sorted by name), so that the
// later of two keys for one number is the one named as given twice.
std::vector<KeyedNode> in_text_order(const toml::table& t) {
  std::vector<KeyedNode> keys;
  // The pointers refer to the keys and nodes inside the table, so it has to outlive the list and
  // stay unchanged meanwhile.
  for (auto&& [key, node] : t)
    keys.emplace_back(&key, &node);
  std::sort(keys.begin(), keys.end(), [](const KeyedNode& a, const KeyedNode& b) {
    const auto& x = a.first->source().begin;
    const auto& y = b.first->source().begin;
    // The column decides between keys on one line, as in an inline table.
    return x.line != y.line ? x.line < y.line : x.column < y.column;
  });
  return keys;
}

// Fills p_ from a parsed text and gathers complaints in problems_. A reader that meets a bad value
// reports it and carries on, so one run can name many problems. The section readers share these
// two members, and those for channels and records ask p_ for the model, which top_level has to set
// beforehand. An object serves a single run, since run moves the problems out at its end.
class Importer {
 public:
  TextImport run(std::string_view text);

 private:
  bool only_ascii(std::string_view text);
  void problem(const toml::source_region& where, std::string field, std::string what) {
    problems_.push_back({where.begin.line, where.begin.column, std::move(field), std::move(what)});
  }
  // Reports every key of `table` that is not in `allowed`.
  void unknown_keys(const toml::table& table, const std::set<std::string>& allowed,
                    const std::string& prefix);
  // The node of `key`, or of `key`_raw (`raw` tells which); reports both given. Nothing when
  // neither is.
  const toml::node* pick(const toml::table& table, const std::string& key, bool& raw,
                         const std::string& field);

  // This reader and those after it report a problem themselves before they return nothing, so a
  // caller that gets nothing need not report again.
  std::optional<std::int64_t> integer(const toml::node& n, const std::string& field,
                                      std::int64_t lo, std::int64_t hi);
  std::optional<bool> boolean(const toml::node& n, const std::string& field);
  std::optional<std::string> string(const toml::node& n, const std::string& field);
  std::optional<double> real(const toml::node& n, const std::string& field);
  bool raw_bytes(const toml::node& n, const std::string& field, std::span<std::uint8_t> out);
  // A readable text into a NUL-terminated field, or its raw form.
  void text_field(const toml::table& table, const std::string& key, const std::string& field,
                  std::span<std::uint8_t> out);
  // A double as its bits, from a readable number or the raw form (whose bits are taken as
  // they stand, never through a double).
  std::optional<std::uint64_t> real_field(const toml::table& table, const std::string& key,
                                          const std::string& field);
  const toml::table* table_of(const toml::node& n, const std::string& field);
  // A number key from 1 to `most`, or nothing (reported).
  // Reports a number given twice (by `seen`), as "05" and "5".
  std::optional<int> number_key(const toml::key& key, int most, const std::string& what,
                                std::set<int>& seen);

  void top_level(const toml::table& root);
  void options(const toml::table& t);
  void modes(const toml::table& t);
  void tone_tables(const toml::table& t);
  void radio_text(const toml::table& t);
  void channels(const toml::table& t);
  void channel_set(const toml::table& t, int mode, const std::string& prefix);
  void channel(const toml::table& t, int record, const std::string& prefix);
  void records_above_model(const toml::table& t);

  Personality p_;
  std::vector<TextProblem> problems_;
};

// An unknown key is a problem and not silently skipped, so a misspelt optional key cannot be lost
// unnoticed. The allowed set has to list the _raw variants too, or they would be reported as
// unknown.
void Importer::unknown_keys(const toml::table& table, const std::set<std::string>& allowed,
                            const std::string& prefix) {
  for (auto&& [key, node] : table) {
    if (!allowed.count(std::string(key.str())))
      problem(key.source(), prefix + std::string(key.str()), "unknown key");
  }
}

const toml::node* Importer::pick(const toml::table& table, const std::string& key, bool& raw,
                                 const std::string& field) {
  const toml::node* readable = table.get(key);
  const toml::node* raw_node = table.get(key + "_raw");
  // True when the raw key stands alone. With neither key given it is false and the result is null,
  // so callers test the pointer first.
  raw = raw_node != nullptr && readable == nullptr;
  // With both given the readable value is still read, for its own problems; nothing is written.
  if (readable && raw_node)
    problem(raw_node->source(), field, key + " and " + key + "_raw are both given; keep one");
  return readable ? readable : raw_node;
}

std::optional<std::int64_t> Importer::integer(const toml::node& n, const std::string& field,
                                              std::int64_t lo, std::int64_t hi) {
  // value_exact does not convert: neither 5.0 nor "5" is taken for the whole number 5.
  const auto v = n.value_exact<std::int64_t>();
  if (!v) {
    problem(n.source(), field,
            "must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
    return std::nullopt;
  }
  // Both limits are included, and a value outside them is refused rather than clipped. Callers
  // rely on this when they cast the result to a narrower type.
  if (*v < lo || *v > hi) {
    problem(n.source(), field,
            std::to_string(*v) + " is outside " + std::to_string(lo) + " to " + std::to_string(hi));
    return std::nullopt;
  }
  return v;
}

std::optional<bool> Importer::boolean(const toml::node& n, const std::string& field) {
  const auto v = n.value_exact<bool>();
  if (!v) problem(n.source(), field, "must be true or false");
  return v;
}

std::optional<std::string> Importer::string(const toml::node& n, const std::string& field) {
  const auto v = n.value_exact<std::string>();
  if (!v) problem(n.source(), field, "must be a text in quotes");
  return v;
}

std::optional<double> Importer::real(const toml::node& n, const std::string& field) {
  // A whole number is taken as the double it names when that double is exact.
  constexpr std::int64_t exact_integers = std::int64_t{1} << 53;
  // Integers are tried first, because value_exact<double> would refuse a frequency typed as 440.
  // Up to 2 to the power 53 every whole number has its own double; beyond it neighbours such as
  // 9007199254740993 are rounded.
  if (const auto i = n.value_exact<std::int64_t>()) {
    if (*i >= -exact_integers && *i <= exact_integers) return static_cast<double>(*i);
    problem(n.source(), field, "the whole number is too large to be exact; write it as a decimal");
    return std::nullopt;
  }
  const auto v = n.value_exact<double>();
  if (!v) {
    problem(n.source(), field, "must be a number");
    return std::nullopt;
  }
  // TOML has inf and nan as number words, so a parsed float can still be one of them.
  if (!std::isfinite(*v)) {
    problem(n.source(), field,
            "must be a finite number (a value that is not goes in the _raw key)");
    return std::nullopt;
  }
  return v;
}

bool Importer::raw_bytes(const toml::node& n, const std::string& field,
                         std::span<std::uint8_t> out) {
  const auto s = n.value_exact<std::string>();
  const auto is_hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
  };
  // The tests run from left to right, so the length and digits are looked at once there is a text.
  // They all come before the first write, which leaves `out` either filled or untouched. Two
  // digits make a byte: a squelch word needs 4 digits and a double 16.
  if (!s || s->size() != 2 * out.size() || !std::all_of(s->begin(), s->end(), is_hex)) {
    problem(n.source(), field,
            "the raw form must be " + std::to_string(2 * out.size()) + " hex digits in quotes");
    return false;
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned v = 0;
    // The digits were checked above, so the result of from_chars needs no test. Digits 2i and 2i +
    // 1 make byte i.
    std::from_chars(s->data() + 2 * i, s->data() + 2 * i + 2, v, 16);
    out[i] = static_cast<std::uint8_t>(v);
  }
  return true;
}

void Importer::text_field(const toml::table& table, const std::string& key,
                          const std::string& field, std::span<std::uint8_t> out) {
  bool raw = false;
  const toml::node* n = pick(table, key, raw, field);
  // A key that is not given leaves the field as it stands in p_, and that is no problem.
  if (!n) return;
  if (raw) {
    raw_bytes(*n, field, out);
    return;
  }
  const auto s = string(*n, field);
  if (!s) return;
  // One byte is kept for the NUL: a field of 8 bytes takes at most 7 characters.
  if (s->size() >= out.size()) {
    problem(n->source(), field,
            "text too long for its field: " + std::to_string(s->size()) + " characters, at most " +
                std::to_string(out.size() - 1));
    return;
  }
  if (!std::all_of(s->begin(), s->end(),
                   [](char c) { return printable(static_cast<std::uint8_t>(c)); })) {
    problem(n->source(), field,
            "holds a character that is not printable ASCII (such a text goes in " + key + "_raw)");
    return;
  }
  // Zeroing the whole field first supplies the NUL and clears what follows it. readable_text asks
  // for exactly this, so the text can be exported in readable form again.
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  std::copy(s->begin(), s->end(), out.begin());
}

std::optional<std::uint64_t> Importer::real_field(const toml::table& table, const std::string& key,
                                                  const std::string& field) {
  bool raw = false;
  const toml::node* n = pick(table, key, raw, field);
  // A missing key stands for the bit pattern 0, the number 0.0, and the caller stores it. An empty
  // result means instead that a problem was reported, and the caller then stores nothing.
  if (!n) return 0;
  if (!raw) {
    // A finite double, which keeps its bits through any register.
    const auto v = real(*n, field);
    if (!v) return std::nullopt;
    return std::bit_cast<std::uint64_t>(*v);
  }
  std::array<std::uint8_t, 8> bytes{};
  if (!raw_bytes(*n, field, bytes)) return std::nullopt;
  return load_u64_le(bytes.data());
}

const toml::table* Importer::table_of(const toml::node& n, const std::string& field) {
  const toml::table* t = n.as_table();
  if (!t) problem(n.source(), field, "must be a table");
  return t;
}

std::optional<int> Importer::number_key(const toml::key& key, int most, const std::string& what,
                                        std::set<int>& seen) {
  const std::string_view s = key.str();
  const auto n = whole_number(s, 9999);
  // The order of the tests matters: the number is read once it is known to exist. Leading zeros
  // are accepted, so "05" is 5, while 0 is below the range.
  if (!n || *n < 1 || static_cast<int>(*n) > most) {
    problem(key.source(), what + " " + std::string(s),
            "is not a " + what + " number from 1 to " + std::to_string(most));
    return std::nullopt;
  }
  // TOML sees "05" and "5" as two different keys and lets both through. The set keeps the numbers
  // and not the spellings, so the second one fails to insert here.
  if (!seen.insert(static_cast<int>(*n)).second) {
    problem(key.source(), what + " " + std::to_string(*n), what + " numbered twice");
    return std::nullopt;
  }
  return static_cast<int>(*n);
}

void Importer::top_level(const toml::table& root) {
  unknown_keys(root,
               {"band", "model", "last_used", "last_used_raw", "software_id", "software_id_raw",
                "options", "modes", "tone_tables", "radio_text", "channels", "records_above_model"},
               "");
  // A missing key has no place in the text, so its problem points to the first line and column.
  const toml::source_region start{{1, 1}, {1, 1}, {}};
  // Band and model are set before a section is read, because channels, channel_set and
  // records_above_model take the model from p_. Reading the sections first would check the
  // channels against the wrong model.
  for (const bool is_band : {true, false}) {
    const char* key = is_band ? "band" : "model";
    const toml::node* n = root.get(key);
    if (!n) {
      problem(start, key,
              is_band ? "missing: name the band, e.g. band = \"UHF 440 - 470\""
                      : "missing: name the model, e.g. model = \"16 Channel Radio\"");
      continue;
    }
    std::optional<std::uint8_t> code;
    // A quoted value is looked up as a name. Whatever else is given goes to integer, which reports
    // a wrong type. A code without a name, such as 200, is accepted as a number, the form in which
    // form_entries writes it.
    if (const auto name = n->value_exact<std::string>()) {
      code = is_band ? band_index_of_name(*name) : model_index_of_name(*name);
      if (!code) {
        problem(n->source(), key,
                "\"" + *name + "\" is no " + key +
                    (is_band ? " (VHF 136 - 153, VHF 150 - 174, UHF 403 - 440, UHF 440 - 470, "
                               "UHF 470 - 512, or a code 0 to 255)"
                             : " (2, 4, 16 or 128 Channel Radio, or a code 0 to 255)"));
      }
    } else if (const auto c = integer(*n, key, 0, 255)) {
      code = static_cast<std::uint8_t>(*c);
    }
    if (code && is_band) p_.set_band_index(*code);
    if (code && !is_band) p_.set_model_index(*code);
  }
  text_field(root, "last_used", "last_used", p_.last_used_field());
  text_field(root, "software_id", "software_id", p_.software_id_field());
  // A section that is absent leaves its part of p_ as it was. One that is not a table, as in modes
  // = 3, is reported by table_of and not read.
  const auto section = [&](const char* key, void (Importer::*read)(const toml::table&)) {
    if (const toml::node* n = root.get(key)) {
      if (const toml::table* t = table_of(*n, key)) (this->*read)(*t);
    }
  };
  section("options", &Importer::options);
  section("modes", &Importer::modes);
  section("tone_tables", &Importer::tone_tables);
  section("radio_text", &Importer::radio_text);
  section("channels", &Importer::channels);
  section("records_above_model", &Importer::records_above_model);
}

void Importer::options(const toml::table& t) {
  const std::string prefix = "options ";
  unknown_keys(t,
               {"carrier_control_timer_minutes", "hang_after_ptt_release", "scan_for_squelchsentry",
                "scan_hang_time_ms", "on_hook_tx_rec_ch", "option_select", "bits_6_15"},
               prefix);
  if (const toml::node* n = t.get("carrier_control_timer_minutes")) {
    const std::string field = prefix + "carrier_control_timer_minutes";
    if (const auto minutes = real(*n, field)) {
      const double halves = *minutes * 2.0;
      // 2.5 minutes make 5 halves and pass, 2.25 make 4.5 and are refused, and 127.5 make 255, the
      // most a byte can hold. The range is tested before the cast, which would be undefined for a
      // value that does not fit.
      if (!(halves >= 0.0 && halves <= 255.0) || halves != std::floor(halves)) {
        problem(n->source(), field, "must be whole or half minutes from 0 to 127.5");
      } else {
        p_.set_carrier_control_timer(static_cast<std::uint8_t>(halves));
      }
    }
  }
  // Built up from zero, so an option left out of the section counts as off. The word is stored
  // once, after the named bits and bits_6_15 have been joined.
  std::uint16_t options = 0;
  const std::pair<const char*, OptionBit> bits[] = {
      {"hang_after_ptt_release", OptionBit::hang_after_ptt_release},
      {"scan_for_squelchsentry", OptionBit::scan_for_squelchsentry},
      {"on_hook_tx_rec_ch", OptionBit::on_hook_tx_rec_ch},
  };
  for (const auto& [key, bit] : bits) {
    if (const toml::node* n = t.get(key)) {
      if (boolean(*n, prefix + key).value_or(false))
        options = static_cast<std::uint16_t>(options | (1u << static_cast<int>(bit)));
    }
  }
  if (const toml::node* n = t.get("bits_6_15")) {
    if (const auto v = integer(*n, prefix + "bits_6_15", 0, 0xFFFF)) {
      // 0x0041 leaves 0x0001 after the mask, so it is refused instead of losing that bit in
      // silence. The mask is widened to 64 bits before it is inverted, so it also covers the bits
      // above the word.
      if (*v & ~std::int64_t{unused_option_bits}) {
        problem(n->source(), prefix + "bits_6_15",
                "holds bits 6 to 15 of the options word only (a multiple of 0x0040)");
      } else {
        options = static_cast<std::uint16_t>(options | *v);
      }
    }
  }
  // The JX format flags (bits 3-5) come from the tone tables.
  p_.set_options(static_cast<std::uint16_t>(options | (p_.options() & 0x0038)));
  if (const toml::node* n = t.get("scan_hang_time_ms")) {
    if (const auto v = integer(*n, prefix + "scan_hang_time_ms", 0, 65535))
      p_.set_scan_hang_ms(static_cast<std::uint16_t>(*v));
  }
  if (const toml::node* n = t.get("option_select")) {
    const std::string field = prefix + "option_select";
    if (const auto name = n->value_exact<std::string>()) {
      bool found = false;
      // These are the codes for which option_select_name has a name. A name added there is not
      // recognised here until its code joins this list.
      for (const std::uint8_t code : {std::uint8_t{0}, std::uint8_t{2}, std::uint8_t{3}}) {
        if (folded(*name) == folded(option_select_name(code))) {
          p_.set_option_select(code);
          found = true;
        }
      }
      if (!found)
        problem(n->source(), field,
                "\"" + *name +
                    "\" is no option select (front programmable, fixed, selected channel, or a "
                    "code 0 to 255)");
    } else if (const auto v = integer(*n, field, 0, 255)) {
      p_.set_option_select(static_cast<std::uint8_t>(*v));
    }
  }
}

void Importer::modes(const toml::table& t) {
  const std::string prefix = "modes ";
  unknown_keys(t, {"channel", "byte_a", "byte_b", "byte_c"}, prefix);
  // Pairs a key with the setter for its row, so the four rows share the checks in the loop below.
  const std::pair<const char*, void (Personality::*)(int, std::uint8_t)> rows[] = {
      {"channel", &Personality::set_mode_channel},
      {"byte_a", &Personality::set_mode_byte_a},
      {"byte_b", &Personality::set_mode_byte_b},
      {"byte_c", &Personality::set_mode_byte_c},
  };
  for (const auto& [key, set] : rows) {
    const toml::node* n = t.get(key);
    if (!n) continue;
    const std::string field = prefix + key;
    const toml::array* a = n->as_array();
    // A list of another length is refused as a whole, which also keeps the index below inside the
    // array.
    if (!a || a->size() != static_cast<std::size_t>(mode_count)) {
      problem(n->source(), field, "must be a list of 8 numbers, modes 1 to 8");
      continue;
    }
    for (int m = 1; m <= mode_count; ++m) {
      // Mode m stands at position m - 1. A bad element is reported under its mode number, and the
      // others are still stored.
      if (const auto v = integer((*a)[static_cast<std::size_t>(m - 1)],
                                 field + " mode " + std::to_string(m), 0, 255))
        (p_.*set)(m, static_cast<std::uint8_t>(*v));
    }
  }
}

void Importer::tone_tables(const toml::table& t) {
  std::set<int> seen;
  // Going through the keys in text order makes the later of "1" and "01" the one that number_key
  // complains about.
  for (const auto& [key_pointer, node_pointer] : in_text_order(t)) {
    const toml::key& key = *key_pointer;
    const toml::node& node = *node_pointer;
    const auto table = number_key(key, tone_table_count, "tone table", seen);
    if (!table) continue;
    const std::string prefix = "tone table " + std::to_string(*table) + " ";
    const toml::table* tt = table_of(node, prefix + "");
    if (!tt) continue;
    unknown_keys(*tt, {"jx_format", "a", "b", "c", "d", "a_raw", "b_raw", "c_raw", "d_raw"},
                 prefix);
    // A value that is no boolean has already been reported by boolean and counts as false here.
    // Without the key the flag is left as it is.
    if (const toml::node* n = tt->get("jx_format"))
      p_.set_jx_format(*table, boolean(*n, prefix + "jx_format").value_or(false));
    // A tone missing from a table that is given is stored as 0, since real_field returns 0 for it.
    // A table left out altogether is not touched.
    for (int k = 0; k < tones_per_table; ++k) {
      const std::string letter(1, "abcd"[k]);
      if (const auto hz = real_field(*tt, letter, prefix + letter))
        p_.set_tone_bits(*table, k, *hz);
    }
  }
}

void Importer::radio_text(const toml::table& t) {
  std::set<std::string> allowed;
  for (int line = 1; line <= radio_text_line_count; ++line) {
    // Just the plain spelling is allowed: "01" is an unknown key here, unlike in the tables whose
    // keys go through number_key.
    allowed.insert(std::to_string(line));
    allowed.insert(std::to_string(line) + "_raw");
  }
  unknown_keys(t, allowed, "radio text ");
  for (int line = 1; line <= radio_text_line_count; ++line) {
    const std::string key = std::to_string(line);
    text_field(t, key, "radio text " + key, p_.radio_text_field(line));
  }
}

void Importer::channels(const toml::table& t) {
  const std::uint8_t model = p_.model_index();
  // Without modes the keys of this table are channel numbers, and channel_set reads them as mode
  // 1. With index 2 the keys are mode tables, one level higher.
  if (model != 2) {
    channel_set(t, 1, "");
    return;
  }
  std::set<unsigned> seen;
  for (const auto& [key_pointer, node_pointer] : in_text_order(t)) {
    const toml::key& key = *key_pointer;
    const toml::node& node = *node_pointer;
    const std::string name(key.str());
    // rfind from position 0 asks whether the name starts with "mode_", and 5 is the length of that
    // prefix. "mode_02" therefore gives mode 2.
    const auto mode = name.rfind("mode_", 0) == 0 ? whole_number(name.substr(5), 99) : std::nullopt;
    if (!mode || *mode < 1 || *mode > static_cast<unsigned>(mode_count)) {
      problem(key.source(), "channels " + name,
              "is not a mode: the 128-channel radio's channels are under [channels.mode_1] to "
              "[channels.mode_8]");
      continue;
    }
    // "mode_2" and "mode_02" are different TOML keys for one mode. Reading both would let the
    // later one overwrite channels of the first.
    if (!seen.insert(*mode).second) {
      problem(key.source(), "mode " + std::to_string(*mode), "mode numbered twice");
      continue;
    }
    const std::string prefix = "mode " + std::to_string(*mode) + " ";
    if (const toml::table* mt = table_of(node, prefix + "channels"))
      channel_set(*mt, static_cast<int>(*mode), prefix);
  }
}

void Importer::channel_set(const toml::table& t, int mode, const std::string& prefix) {
  const std::uint8_t model = p_.model_index();
  const int count = readable_channel_count(model);
  // Index 2 has 16 channels in each mode, while for other models the single set is the whole
  // count. With a count of 0 no number fits, and the message below points to records_above_model
  // instead.
  const int per_mode = model == 2 ? 16 : count;
  std::set<int> seen;
  for (const auto& [key_pointer, node_pointer] : in_text_order(t)) {
    const toml::key& key = *key_pointer;
    const toml::node& node = *node_pointer;
    const std::string name(key.str());
    const auto n = whole_number(name, 9999);
    const std::string field = prefix + "channel " + name;
    if (!n || *n < 1 || static_cast<int>(*n) > per_mode) {
      problem(key.source(), field,
              per_mode == 0
                  ? "this model code has no channels of its own (use [records_above_model])"
                  : "outside the model: its channels are 1 to " + std::to_string(per_mode));
      continue;
    }
    const int c = static_cast<int>(*n);
    // Remembers the numbers within this set, so channel 5 may occur again under another mode but
    // not as "05" beside "5".
    if (!seen.insert(c).second) {
      problem(key.source(), prefix + "channel " + std::to_string(c), "channel numbered twice");
      continue;
    }
    if (const toml::table* ct = table_of(node, field))
      channel(*ct, channel_record_number(model, mode, c),
              prefix + "channel " + std::to_string(c) + " ");
  }
}

void Importer::channel(const toml::table& t, int record, const std::string& prefix) {
  unknown_keys(t,
               {"tx", "rx", "tx_raw", "rx_raw", "tx_squelch", "rx_squelch", "tx_squelch_raw",
                "rx_squelch_raw", "tone_table", "seqcall", "decode", "cct", "flag_bits_8_15"},
               prefix);
  // A view of the record inside p_: its setters write through, and nothing has to be stored back
  // at the end.
  const ChannelRecord c = p_.channel(record);
  if (const auto tx = real_field(t, "tx", prefix + "tx")) c.set_tx_freq_bits(*tx);
  if (const auto rx = real_field(t, "rx", prefix + "rx")) c.set_rx_freq_bits(*rx);
  for (const bool tx : {true, false}) {
    const std::string key = tx ? "tx_squelch" : "rx_squelch";
    const std::string field = prefix + key;
    bool raw = false;
    const toml::node* n = pick(t, key, raw, field);
    if (!n) continue;
    std::optional<SquelchWord> word;
    if (raw) {
      std::array<std::uint8_t, 2> bytes{};
      // The raw form is taken as it stands, without a look at the code table. "3412" gives the
      // bytes 34 12 and the word 0x1234.
      if (raw_bytes(*n, field, bytes)) word = SquelchWord(load_u16_le(bytes.data()));
    } else if (const auto text = string(*n, field)) {
      const SquelchParse parsed = parse_squelch(*text);
      if (!parsed.word) problem(n->source(), field, parsed.what);
      // After a failed parse the word stays empty, so neither setter runs and the stored squelch
      // is left alone.
      word = parsed.word;
    }
    if (word && tx) c.set_tx_squelch(*word);
    if (word && !tx) c.set_rx_squelch(*word);
  }
  // The with_ methods return a changed word, so their results have to be assigned. The word is
  // gathered here from the keys that are given and stored once at the end of this function.
  ChannelFlags f;
  if (const toml::node* n = t.get("tone_table")) {
    if (const auto v = integer(*n, prefix + "tone_table", 0, 3))
      f = f.with_tone_table_number(static_cast<int>(*v));
  }
  if (const toml::node* n = t.get("seqcall"))
    f = f.with_seqcall_decode(boolean(*n, prefix + "seqcall").value_or(false));
  if (const toml::node* n = t.get("cct"))
    f = f.with_channel_cct(boolean(*n, prefix + "cct").value_or(false));
  if (const toml::node* n = t.get("decode")) {
    if (const auto letters = string(*n, prefix + "decode")) {
      std::set<char> given;
      for (const char raw_letter : *letters) {
        const char l = raw_letter >= 'a' && raw_letter <= 'z'
                           ? static_cast<char>(raw_letter - 'a' + 'A')
                           : raw_letter;
        // Letters are turned to upper case first, so "Qq" fails on its second letter because Q is
        // already in the set. The loop stops at the first bad letter, which gives one problem for
        // the whole text.
        if (std::string_view(decode_letters).find(l) == std::string_view::npos ||
            !given.insert(l).second) {
          problem(
              n->source(), prefix + "decode",
              "\"" + *letters + "\" is not a set of decode letters Q, S, I, G, each at most once");
          break;
        }
      }
      f = f.with_decode_q(given.count('Q') > 0)
              .with_decode_s(given.count('S') > 0)
              .with_decode_i(given.count('I') > 0)
              .with_decode_g(given.count('G') > 0);
    }
  }
  if (const toml::node* n = t.get("flag_bits_8_15")) {
    if (const auto v = integer(*n, prefix + "flag_bits_8_15", 0, 0xFFFF)) {
      // 0x0180 leaves 0x0080 after the mask and is refused, because that bit has its own readable
      // key. A valid number is joined to the flags gathered so far.
      if (*v & ~std::int64_t{unused_flag_bits}) {
        problem(n->source(), prefix + "flag_bits_8_15",
                "holds bits 8 to 15 of the flags word only (a multiple of 0x0100)");
      } else {
        f = ChannelFlags(static_cast<std::uint16_t>(f.word() | *v));
      }
    }
  }
  c.set_channel_flags(f);
}

void Importer::records_above_model(const toml::table& t) {
  const int count = readable_channel_count(p_.model_index());
  std::set<int> seen;
  for (const auto& [key_pointer, node_pointer] : in_text_order(t)) {
    const toml::key& key = *key_pointer;
    const toml::node& node = *node_pointer;
    const auto record = number_key(key, channel_record_count, "record", seen);
    if (!record) continue;
    const std::string field = "record " + std::to_string(*record);
    // A model with 16 channels takes records 17 and up here. A lower one is refused, since its
    // channel table could otherwise set the same bytes.
    if (*record <= count) {
      problem(key.source(), field, "is a channel of the model: give it under [channels]");
      continue;
    }
    // Writes straight into the record inside p_. raw_bytes checks the length and the digits first,
    // so a bad text leaves the record unchanged.
    raw_bytes(node, field, p_.channel_record_bytes(*record));
  }
}

// The text form is ASCII: every value it holds is, and toml++ 3.3.0 reaches code it marks as
// unreachable (undefined behaviour) for some characters from U+00A1 up outside a string. So
// a character that is not ASCII is refused before the text reaches the parser, at its place.
bool Importer::only_ascii(std::string_view text) {
  std::size_t line = 1;
  std::size_t column = 1;
  // Lines count from 1, so the 0 lets the first line be reported. From then on one problem is
  // given for each line, however many such characters it holds.
  std::size_t reported_line = 0;
  for (const char c : text) {
    // The column counts bytes. Since just the first such character of a line is reported and the
    // bytes before it are ASCII, it is also the column in characters.
    if (static_cast<unsigned char>(c) >= 0x80 && reported_line != line) {
      problems_.push_back({line, column, "text",
                           "a character that is not ASCII; the text form is ASCII (a text field "
                           "with other bytes goes in its _raw key)"});
      reported_line = line;
    }
    if (c == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  // Relies on being the first step of run, while problems_ holds nothing from another check.
  return problems_.empty();
}

TextImport Importer::run(std::string_view text) {
  TextImport result;
  // Returns before the parser sees the text, with the problems alone and the personality left as
  // TextImport creates it.
  if (!only_ascii(text)) {
    result.problems = std::move(problems_);
    return result;
  }
  try {
    const toml::table root = toml::parse(text);
    top_level(root);
  } catch (const toml::parse_error& e) {
    // The parser gives up at the first syntax error and throws before top_level runs. There is
    // then this one problem, and p_ has not been filled.
    problem(e.source(), "syntax", std::string(e.description()));
  }
  std::stable_sort(problems_.begin(), problems_.end(),
                   [](const TextProblem& a, const TextProblem& b) {
                     return a.line != b.line ? a.line < b.line : a.column < b.column;
                   });
  // Assigned even when there are problems, so a filled personality is no sign of success; the list
  // of problems tells that.
  result.personality = p_;
  result.problems = std::move(problems_);
  return result;
}

}  // namespace

// Makes a new Importer for each call, because run leaves its object used up.
TextImport import_text(std::string_view text) {
  return Importer().run(text);
}

// Finds where a value stands in a text by parsing it again. `table` is a dotted path, empty for
// the top level; `item` is the key of an inline table, or empty; `key` is given without "_raw".
// The result is empty when the text has a syntax error or when the table, the item or a top-level
// value is not there.
std::optional<TextPlace> value_place(std::string_view text, std::string_view table,
                                     std::string_view item, std::string_view key) {
  // As the importer does, no character that is not ASCII reaches the parser.
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return std::nullopt;
  }
  const auto place_of = [](const toml::source_region& where) {
    return TextPlace{where.begin.line, where.begin.column};
  };
  try {
    const toml::table root = toml::parse(text);
    const toml::table* t = &root;
    // Walks the path one name at a time: "channels.mode_2" goes to channels and then to mode_2.
    // After the last name start lies beyond the end of the path and the loop stops. A name that is
    // missing or is no table makes t null, which stops it as well.
    for (std::size_t start = 0; t && start < table.size();) {
      const std::size_t dot = std::min(table.find('.', start), table.size());
      t = t->get_as<toml::table>(table.substr(start, dot - start));
      start = dot + 1;
    }
    if (!t) return std::nullopt;
    const auto value_of = [&](const toml::table& in) -> const toml::node* {
      // Looks for the readable key before the raw one, the same preference as in Importer::pick.
      if (const toml::node* value = in.get(key)) return value;
      return in.get(std::string(key) + "_raw");
    };
    if (item.empty()) {
      if (const toml::node* value = value_of(*t)) return place_of(value->source());
      return std::nullopt;
    }
    const auto number = whole_number(item, 9999);
    for (const auto& [item_key, node] : *t) {
      // An exact match is enough. Otherwise two spellings of one number match, so item "5" finds
      // the key "05". An item that is no number needs the exact key.
      if (item_key.str() != item && (!number || whole_number(item_key.str(), 9999) != number))
        continue;
      const toml::table* inline_table = node.as_table();
      const toml::node* value = inline_table ? value_of(*inline_table) : nullptr;
      // When the item is there but lacks the key, or is no table, the place of the item's own key
      // is given as the nearest one.
      return place_of(value ? value->source() : item_key.source());
    }
  } catch (const toml::parse_error&) {
  }
  return std::nullopt;
}

}  // namespace radioprog
