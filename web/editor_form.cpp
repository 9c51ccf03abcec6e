/*
 * Turns a personality's values into typed JSON entries for the page, and the page's entries back
 * into text for the importer. On the way back form_text records in a Place where each entry
 * landed, so that entry_at can turn the importer's line and column into an entry's index. Once the
 * import succeeds, personality_findings runs the two checks and looks their entries up by section,
 * item and key instead. The order of the entries matters, because form_text opens a new table
 * whenever the section changes.
 */
#include "web/editor_form.hpp"

#include <cctype>
#include <cstdio>
#include <regex>
#include <vector>

#include "codec/intent_check.hpp"
#include "codec/loadable_check.hpp"
#include "format/models.hpp"
#include "text/text_form.hpp"

namespace radioprog {

namespace {

using nlohmann::json;

// ---- Values as the text form writes them ----------------------------------------------------

// The text of a TOML string as the text form writes it: "..." with backslash escapes, or '...'.
std::optional<std::string> unquoted(std::string_view v) {
  // A single quote mark would otherwise pass as both the opening and the closing one.
  if (v.size() < 2) return std::nullopt;
  if (v.front() == '\'' && v.back() == '\'') return std::string(v.substr(1, v.size() - 2));
  if (v.front() != '"' || v.back() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i + 1 < v.size(); ++i) {
    const char c = v[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash just before the closing quote escapes that quote, so the string has no end and
    // is refused.
    if (i + 2 >= v.size()) return std::nullopt;
    const char e = v[++i];
    switch (e) {
      case '"':
      case '\\':
        out += e;
        break;
      case 'b':
        out += '\b';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'f':
        out += '\f';
        break;
      case 'r':
        out += '\r';
        break;
      case 'u': {
        // Only the ASCII a readable text can hold: four hex digits below 0x80.
        if (i + 4 >= v.size()) return std::nullopt;
        unsigned code = 0;
        for (int k = 0; k < 4; ++k) {
          const char h = v[++i];
          if (!std::isxdigit(static_cast<unsigned char>(h))) return std::nullopt;
          code = code * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(h))
                                                       ? h - '0'
                                                       : std::tolower(h) - 'a' + 10);
        }
        if (code >= 0x80) return std::nullopt;
        out += static_cast<char>(code);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

// A TOML basic string holding `s`: quotes and backslashes escaped, every control character as
// \uXXXX, so that no text typed into a field can end its value early.
std::string toml_string(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    // Where char is signed, a byte of 0x80 or more is negative; compared as it is, it would count
    // as a control character below 0x20.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      // Room for the backslash, the "u", four digits and the terminating null: seven of the eight.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return std::string(s.substr(first, last - first + 1));
}

// A number as typed, written as it is when it is a TOML number, else as a text in quotes (the
// importer then says the field must be a number).
std::string toml_number(std::string_view typed) {
  // The whole text must match, not a part of it: "5 }" goes into quotes and so cannot close the
  // inline table it is written in. Blanks at the ends are dropped first, and an empty field
  // becomes "".
  static const std::regex number(
      R"([+-]?([0-9]+(\.[0-9]+)?([eE][+-]?[0-9]+)?|inf|nan)|0x[0-9A-Fa-f]+)");
  const std::string t = trimmed(typed);
  if (std::regex_match(t, number)) return t;
  return toml_string(t);
}

// The elements of an array as the text form writes it: "[1, 3, 5]".
std::vector<std::string> array_elements(std::string_view v) {
  // Splits at every comma, so it suits plain numbers but not nested lists or texts with commas in
  // them. "[1, 3, 5]" gives "1", "3", "5"; "[]" and a value without brackets give an empty list.
  std::vector<std::string> out;
  if (v.size() < 2 || v.front() != '[' || v.back() != ']') return out;
  std::string_view inner = v.substr(1, v.size() - 2);
  while (!inner.empty()) {
    const std::size_t comma = inner.find(',');
    out.push_back(trimmed(inner.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    inner.remove_prefix(comma + 1);
  }
  return out;
}

bool is_channel_section(const std::string& section) {
  return section == "channels" || section.rfind("channels.mode_", 0) == 0;
}

bool is_squelch_key(const std::string& key) {
  return key == "tx_squelch" || key == "rx_squelch";
}

// {"code", "ste", "step_6k25"} of a squelch text "tone 100.0, STE, 6.25 kHz".
json squelch_value(const std::string& text) {
  json v{{"code", ""}, {"ste", false}, {"step_6k25", false}};
  std::size_t at = 0;
  bool first = true;
  // The first part is the code, and the flags may follow in either order. With <= an empty text
  // still gets one pass; after the last part `at` is one past the size, which ends the loop.
  while (at <= text.size()) {
    std::size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    const std::string part = trimmed(std::string_view(text).substr(at, comma - at));
    if (first) {
      v["code"] = squelch_code_of_text(part);
    } else if (part == "STE") {
      v["ste"] = true;
    } else if (part == "6.25 kHz") {
      v["step_6k25"] = true;
    }
    first = false;
    at = comma + 1;
  }
  return v;
}

std::string squelch_text_of_value(const json& v) {
  // Without a usable code the result is an empty text, which differs from "none", the text of the
  // code "-".
  if (!v.is_object() || !v.contains("code") || !v["code"].is_string()) return "";
  std::string text = squelch_text_of_code(v["code"].get<std::string>());
  if (v.value("ste", false)) text += ", STE";
  if (v.value("step_6k25", false)) text += ", 6.25 kHz";
  return text;
}

bool all_digits(std::string_view s) {
  // Empty is not a number: this keeps a lone "I" from being read as an inverted code without
  // digits.
  if (s.empty()) return false;
  for (const char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string three_digits(std::string_view digits) {
  // Pads only: "47" becomes "047", and a longer run of digits stays as it is.
  std::string d(digits);
  while (d.size() < 3)
    d.insert(d.begin(), '0');
  return d;
}

std::string without_leading_zeros(std::string_view digits) {
  const auto first = digits.find_first_not_of('0');
  // A run of zeros alone keeps one of them: "000" gives "0".
  return first == std::string_view::npos ? std::string("0") : std::string(digits.substr(first));
}

// ---- The form's entries as a text form, with the place of each -------------------------------

struct Place {
  // Lines and columns count from 1 and both end columns belong to the entry, to be compared
  // directly with the place a TextProblem gives.
  std::size_t line = 0;
  std::size_t first_column = 0;  // the key's first column
  std::size_t last_column = 0;   // the value's last column
};

// Names are written into the text without quotes, so a bracket, blank or line break in one would
// change the text's structure. Dots are let through for sections alone, where they separate the
// parts of "channels.mode_2", and not at either end.
bool bare_key(const std::string& s, bool dots) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (dots && c == '.')))
      return false;
  }
  return s.front() != '.' && s.back() != '.';
}

// The value of one entry as TOML text; empty (with `error`) when the entry is not one the page
// makes.
std::string entry_value(const json& e, std::string& error) {
  // Failure shows in `error`, not in the returned text, which may be "false" or an empty string in
  // quotes. The caller must pass `error` in empty and look at it before using the value.
  const std::string type = e.value("type", "");
  const json& v = e["value"];
  if (type == "bool") {
    if (!v.is_boolean()) error = "a bool entry without true or false";
    return v.is_boolean() && v.get<bool>() ? "true" : "false";
  }
  if (type == "number") {
    // A number travels as its text, so that it is written back digit for digit: "462.550" keeps
    // its last zero, which a JSON number would lose.
    if (!v.is_string()) error = "a number entry whose value is not its text";
    return v.is_string() ? toml_number(v.get<std::string>()) : "";
  }
  if (type == "numbers") {
    if (!v.is_array()) {
      error = "a numbers entry that is not a list";
      return "";
    }
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!v[i].is_string()) {
        error = "a numbers entry with an element that is not its text";
        return "";
      }
      out += (i ? ", " : "") + toml_number(v[i].get<std::string>());
    }
    return out + "]";
  }
  // Raw bytes are a quoted text like any other here; it is the entry's key that tells the importer
  // how to read them.
  if (type == "string" || type == "raw") {
    if (!v.is_string()) error = "a text entry whose value is not a text";
    return v.is_string() ? toml_string(v.get<std::string>()) : "";
  }
  if (type == "squelch") {
    if (!v.is_object()) error = "a squelch entry that is not {code, ste, step_6k25}";
    return toml_string(squelch_text_of_value(v));
  }
  error = "an entry of unknown type \"" + type + "\"";
  return "";
}

// The text form of `entries`, laid out as export_text lays it out, and the place of each entry.
bool form_text(const json& entries, std::string& text, std::vector<Place>& places,
               std::string& error) {
  // `line` and `column` are kept by hand beside `text`: whatever appends to the text must move
  // them by the same amount, or findings land on the wrong entries.
  std::size_t line = 1;
  std::string section;
  std::string item;
  bool item_open = false;
  std::size_t column = 1;  // of the next character on the open item's line
  // Has to run before a header, before a key outside an item and at the end, since an inline table
  // stays on one line. With no item open it does nothing, so callers need not check.
  const auto close_item = [&] {
    if (!item_open) return;
    text += " }\n";
    ++line;
    item_open = false;
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const json& e = entries[i];
    if (!e.is_object() || !e.contains("value")) {
      error = "entry " + std::to_string(i) + " is not an entry";
      return false;
    }
    const std::string s = e.value("section", "");
    const std::string it = e.value("item", "");
    const std::string key = e.value("key", "");
    // Checked before anything of the entry is written. An item needs a section; an entry with
    // neither is a key at the top of the text.
    if ((!s.empty() && !bare_key(s, true)) || (!it.empty() && !bare_key(it, false)) ||
        !bare_key(key, false) || (s.empty() && !it.empty())) {
      error = "entry " + std::to_string(i) + " has a section, item or key no text form has";
      return false;
    }
    const std::string value = entry_value(e, error);
    if (!error.empty()) {
      error = "entry " + std::to_string(i) + ": " + error;
      return false;
    }
    // Entries of one section must stand together, and those without a section must come first: a
    // section that came back later would get a second header.
    if (s != section) {
      close_item();
      section = s;
      item.clear();
      text += "\n[" + section + "]\n";
      // The blank line and the header take one line each: if the next line was 4, the header is on
      // 5 and its first entry on 6.
      line += 2;
    }
    if (it.empty()) {
      close_item();
      const std::string written = key + " = " + value;
      // The entry starts at column 1, so its length is also its last column.
      places.push_back({line, 1, written.size()});
      text += written + "\n";
      ++line;
      continue;
    }
    // A problem the importer places on the item's own key belongs to the item's first entry.
    std::size_t first_column = 0;
    if (!item_open || it != item) {
      close_item();
      item = it;
      item_open = true;
      text += item + " = { ";
      // "12 = { " has 7 characters, so the first key starts at column 8, which is 2 + 6.
      column = item.size() + 6;  // after "<item> = { "
      first_column = 1;
    } else {
      text += ", ";
      column += 2;
      first_column = column;
    }
    const std::string written = key + " = " + value;
    // The last column is inclusive: "rx = 462.5" from column 8 has 10 characters and ends at 17.
    // The next entry then starts at 20, after the comma and blank at 18 and 19.
    places.push_back({line, first_column, column + written.size() - 1});
    text += written;
    column += written.size();
  }
  close_item();
  return true;
}

// The entry at a place of the text: the one whose key or value covers the column, else the
// first on that line; -1 when no entry is on it.
long entry_at(const std::vector<Place>& places, std::size_t line, std::size_t column) {
  // Kept as the fallback for a column between two entries or past the last one, so the finding
  // still shows on the right line.
  long first_on_line = -1;
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (places[i].line != line) continue;
    if (first_on_line < 0) first_on_line = static_cast<long>(i);
    if (column >= places[i].first_column && column <= places[i].last_column)
      return static_cast<long>(i);
  }
  return first_on_line;
}

long find_entry(const json& entries, const std::string& section, const std::string& item,
                const std::string& key) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const json& e = entries[i];
    if (!e.is_object()) continue;
    // A value that no readable key carries stands under its key with "_raw" added, so a search for
    // "tx" also finds "tx_raw". The first match wins.
    const std::string k = e.value("key", "");
    if (e.value("section", "") == section && e.value("item", "") == item &&
        (k == key || k == key + "_raw")) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

// The number after `prefix` at the start of `message` ("channel 12: ..." -> 12).
std::optional<int> number_after(const std::string& message, const std::string& prefix) {
  if (message.rfind(prefix, 0) != 0) return std::nullopt;
  std::size_t at = prefix.size();
  int n = 0;
  bool any = false;
  // The limit is tested before a digit is added, so the number can reach 9999 at most and a long
  // run of digits cannot overflow it.
  while (at < message.size() && std::isdigit(static_cast<unsigned char>(message[at])) && n < 1000) {
    n = n * 10 + (message[at++] - '0');
    any = true;
  }
  if (!any) return std::nullopt;
  return n;
}

// The entry a line of the loadable check is about.
long entry_of_finding(const std::string& message, std::uint8_t model, const json& entries) {
  if (const auto record = number_after(message, "channel ")) {
    // A message that does not name the receive side is tied to the transmit frequency.
    const bool receive = message.find(": receive") != std::string::npos;
    const auto facts = model_facts(model);
    const bool modes = facts && facts->modes > 1;
    const int per_mode = facts ? facts->channels_per_mode : *record;
    // Records count from 1 through all modes. With 16 channels in a mode, record 20 gives 19 / 16
    // + 1 = mode 2 and 19 % 16 + 1 = channel 4. A model with one mode, or an unknown one, uses the
    // record number as the channel.
    const std::string section =
        modes ? "channels.mode_" + std::to_string((*record - 1) / per_mode + 1) : "channels";
    const int channel = modes ? (*record - 1) % per_mode + 1 : *record;
    return find_entry(entries, section, std::to_string(channel), receive ? "rx" : "tx");
  }
  if (const auto table = number_after(message, "tone table ")) {
    const auto at = message.find(": tone ");
    // ": tone " is 7 characters long, and the letter after it must exist before it is read. The
    // keys are in lower case, so "tone table 2: tone B" leads to item "2", key "b".
    if (at == std::string::npos || at + 7 >= message.size()) return -1;
    const char letter =
        static_cast<char>(std::tolower(static_cast<unsigned char>(message[at + 7])));
    return find_entry(entries, "tone_tables", std::to_string(*table), std::string(1, letter));
  }
  if (message.rfind("band_index", 0) == 0) return find_entry(entries, "", "", "band");
  if (message.rfind("model_index", 0) == 0) return find_entry(entries, "", "", "model");
  if (message.rfind("carrier_control_timer", 0) == 0)
    return find_entry(entries, "options", "", "carrier_control_timer_minutes");
  return -1;
}

}  // namespace

std::string squelch_code_of_text(std::string_view kind_and_value) {
  const std::string t = trimmed(kind_and_value);
  // Both directions trim first, so blanks typed around a code do not matter.
  if (t == "none") return "-";
  const auto space = t.find(' ');
  if (space == std::string::npos) return t;
  const std::string kind = t.substr(0, space);
  const std::string value = trimmed(std::string_view(t).substr(space + 1));
  if (kind == "tone") return value;
  if (kind == "digital" && all_digits(value)) return value;
  // The two kinds treat zeros differently: "digital 023" stays "023", while "inverted 047" becomes
  // "I47". Text after either word that is not all digits falls through and comes back whole.
  if (kind == "inverted" && all_digits(value)) return "I" + without_leading_zeros(value);
  return t;
}

std::string squelch_text_of_code(std::string_view code) {
  const std::string c = trimmed(code);
  if (c.empty() || c == "-") return "none";
  if ((c.front() == 'I' || c.front() == 'i') && all_digits(std::string_view(c).substr(1)))
    return "inverted " + three_digits(std::string_view(c).substr(1));
  // Digits alone mean a digital code, so a tone needs its point: "100.0" gives "tone 100.0", but
  // "100" gives "digital 100".
  if (all_digits(c)) return "digital " + three_digits(c);
  if (c.find('.') != std::string::npos) return "tone " + c;
  return c;
}

json editor_form(const Personality& p) {
  json entries = json::array();
  for (const FormEntry& e : form_entries(p)) {
    json entry{{"section", e.section}, {"item", e.item}, {"key", e.key}, {"field", e.field}};
    const std::string& v = e.value;
    // The type is judged from how the value is written, and the order counts: a raw value is also
    // a quoted text, so its flag is asked first. Whatever is neither a bool, a list nor a text is
    // left as a number.
    if (e.raw) {
      entry["type"] = "raw";
      entry["value"] = unquoted(v).value_or(v);
    } else if (v == "true" || v == "false") {
      entry["type"] = "bool";
      entry["value"] = v == "true";
    } else if (!v.empty() && v.front() == '[') {
      entry["type"] = "numbers";
      entry["value"] = array_elements(v);
    } else if (const auto text = unquoted(v)) {
      // Only the key tells a squelch text from another text; it is split here so that the page can
      // show the code and the two flags apart.
      if (is_squelch_key(e.key)) {
        entry["type"] = "squelch";
        entry["value"] = squelch_value(*text);
      } else {
        entry["type"] = "string";
        entry["value"] = *text;
      }
    } else {
      entry["type"] = "number";
      entry["value"] = v;
    }
    entries.push_back(std::move(entry));
  }
  const auto facts = model_facts(p.model_index());
  // For a model without facts the page gets no channels and one mode, while its entries are still
  // listed.
  return {{"model", p.model_index()},
          {"band", p.band_index()},
          {"channels", facts ? facts->channel_count : 0},
          {"modes", facts ? facts->modes : 1},
          {"entries", std::move(entries)}};
}

json personality_findings(const Personality& p, const json& entries) {
  json findings = json::array();
  for (const std::string& message : check_loadable(p)) {
    // An entry of -1 means that no field could be found; the finding is still reported, with an
    // empty field name.
    const long entry = entry_of_finding(message, p.model_index(), entries);
    const std::string field =
        entry >= 0 ? entries[static_cast<std::size_t>(entry)].value("field", "") : "";
    findings.push_back({{"entry", entry},
                        {"field", field},
                        {"message", message},
                        {"kind", "loadable"},
                        {"blocking", true}});
  }
  const auto facts = model_facts(p.model_index());
  for (const IntentFinding& f : check_intent(p)) {
    long entry = -1;
    // A positive record means the finding is about a channel, and `mode` and `channel` then give
    // its place without any arithmetic.
    if (f.record > 0) {
      const std::string section =
          facts && facts->modes > 1 ? "channels.mode_" + std::to_string(f.mode) : "channels";
      entry = find_entry(entries, section, std::to_string(f.channel), f.field);
    } else {
      // Other findings carry just a key, so the channel tables are skipped: the same key there
      // would tie the finding to some channel. The loop ends at the first hit.
      for (std::size_t i = 0; i < entries.size() && entry < 0; ++i) {
        // value() throws on anything but an object; check_form comes here only after form_text has
        // refused such entries.
        const json& e = entries[i];
        if (!is_channel_section(e.value("section", "")) && e.value("key", "") == f.field)
          entry = static_cast<long>(i);
      }
    }
    findings.push_back({{"entry", entry},
                        {"field", f.place},
                        {"message", f.message},
                        {"kind", "intent"},
                        {"blocking", false}});
  }
  return findings;
}

FormCheck check_form(const json& form) {
  FormCheck check;
  if (!form.is_object() || !form.contains("entries") || !form["entries"].is_array()) {
    check.malformed = true;
    check.error = "the form has no list of entries";
    return check;
  }
  const json& entries = form["entries"];
  std::vector<Place> places;
  // After a refusal `text` may hold the entries written before the bad one, so `malformed` has to
  // be asked before it is used.
  if (!form_text(entries, check.text, places, check.error)) {
    check.malformed = true;
    return check;
  }
  const TextImport imported = import_text(check.text);
  for (const TextProblem& problem : imported.problems) {
    // The importer's places fit because it read the very text whose places were recorded.
    const long entry = entry_at(places, problem.line, problem.column);
    check.findings.push_back({{"entry", entry},
                              {"field", problem.field},
                              {"message", problem.what},
                              {"kind", "text"},
                              {"blocking", true}});
  }
  // Leaving here keeps `personality` empty, which by itself makes can_save() false.
  if (!imported.ok()) return check;
  check.personality = imported.personality;
  check.findings = personality_findings(imported.personality, entries);
  return check;
}

}  // namespace radioprog
