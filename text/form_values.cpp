/*
 * Turns stored field values into the numbers, names and hex of the text form, and typed text back
 * into values. Printing is strict: readable_real and readable_text return nothing when the
 * readable form would lose part of the field, so that the caller can write raw hex instead. Typed
 * names are looser: the name lookups fold both sides before comparing them. No function keeps
 * state between calls.
 */
#include "text/form_values.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <sstream>
#include <system_error>
#include <vector>

#include "format/bands.hpp"
#include "format/models.hpp"
#include "format/personality.hpp"
#include "text/text_form.hpp"
#include "text/toml_parser.hpp"

namespace radioprog {

namespace form {

std::string hex_of(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  for (const std::uint8_t b : bytes) {
    // The high half of the byte goes first: 0xA5 gives "A5".
    text += digits[b >> 4];
    text += digits[b & 0x0F];
  }
  return text;
}

bool bytes_of_hex(std::string_view text, std::span<std::uint8_t> out) {
  const auto is_hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
  };
  // Size and digits are checked before the first write, which is what leaves `out` unchanged on
  // refusal. It also lets the loop ignore the result of from_chars, which would read "4G" as 4.
  if (text.size() != 2 * out.size() || !std::all_of(text.begin(), text.end(), is_hex)) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned v = 0;
    std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, v, 16);
    out[i] = static_cast<std::uint8_t>(v);
  }
  return true;
}

std::string hex_integer(unsigned v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

std::array<std::uint8_t, 8> bytes_of_bits(std::uint64_t bits) {
  std::array<std::uint8_t, 8> bytes{};
  store_u64_le(bytes.data(), bits);
  return bytes;
}

std::array<std::uint8_t, 2> bytes_of_word(std::uint16_t v) {
  std::array<std::uint8_t, 2> bytes{};
  store_u16_le(bytes.data(), v);
  return bytes;
}

std::string real_text(double v) {
  char text[64];
  // to_chars writes no closing NUL, so the text ends at result.ptr.
  const auto result = std::to_chars(text, text + sizeof text, v);
  std::string s;
  if (result.ec == std::errc{}) {
    s.assign(text, result.ptr);
  } else {
    // The shortest form of a double always fits; should it not, the 17 digits that give it back.
    std::snprintf(text, sizeof text, "%.17g", v);
    s = text;
  }
  // 5.0 comes out as "5" and becomes "5.0", while "1e+22" stays as it is. The value must be
  // finite, since "inf" would get the ".0" too.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

namespace {

// The bit pattern that an import takes from `text` as a number: toml++ reads it exactly as it
// reads the text form.
std::optional<std::uint64_t> bits_read_back(const std::string& text) {
  try {
    const toml::table t = toml::parse("v = " + text);
    // value_exact takes a float only: without the ".0" from real_text, "5" would be an integer
    // here and give nothing.
    if (const auto v = t["v"].value_exact<double>()) return std::bit_cast<std::uint64_t>(*v);
  } catch (const toml::parse_error&) {
  }
  return std::nullopt;
}

}  // namespace

// Everything is decided on the bits, so no register of any target (an x87 one quiets a
// signaling NaN, and holds more precision than a double) can change the answer; a finite
// double's value passes through any register unchanged.
std::optional<std::string> readable_real(std::uint64_t bits) {
  constexpr std::uint64_t exponent_bits = 0x7FF0'0000'0000'0000;
  constexpr std::uint64_t negative_zero_bits = 0x8000'0000'0000'0000;
  // An exponent of all ones is an infinity or a NaN. Positive zero passes and is written "0.0".
  if ((bits & exponent_bits) == exponent_bits || bits == negative_zero_bits) return std::nullopt;
  std::string text = real_text(std::bit_cast<double>(bits));
  // An empty result also differs from `bits`, so a text that fails to parse is refused here as
  // well.
  if (bits_read_back(text) != bits) return std::nullopt;
  return text;
}

bool names_nonzero(std::string_view text) {
  // The exponent's digits must not count: "0.0e5" is zero although it holds a 5. Without an
  // exponent the whole text is searched.
  const std::string_view mantissa = text.substr(0, text.find_first_of("eE"));
  return mantissa.find_first_of("123456789") != std::string_view::npos;
}

std::string quoted(std::string_view s) {
  std::ostringstream out;
  const toml::value<std::string> v{std::string(s)};
  // With no format flags the formatter keeps to double quotes and escapes, never a literal string
  // in single quotes.
  out << toml::toml_formatter(v, toml::format_flags::none);
  return out.str();
}

std::string bool_text(bool on) {
  return on ? "true" : "false";
}

bool printable(std::uint8_t c) {
  return c >= 0x20 && c <= 0x7E;
}

std::optional<std::string> readable_text(std::span<const std::uint8_t> field) {
  const auto nul = std::find(field.begin(), field.end(), std::uint8_t{0});
  if (nul == field.end()) return std::nullopt;
  if (!std::all_of(field.begin(), nul, printable)) return std::nullopt;
  // Bytes left behind the NUL, as in "AB", NUL, "C", would be lost in a readable text. A field of
  // zeros only passes and gives an empty text.
  if (!std::all_of(nul, field.end(), [](std::uint8_t b) { return b == 0; })) return std::nullopt;
  return std::string(field.begin(), nul);
}

std::string trimmed(std::string_view s) {
  // Only spaces are trimmed; a tab at either end stays.
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(' ');
  return std::string(s.substr(first, last - first + 1));
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string folded(std::string_view s) {
  std::string out;
  for (const char c : s) {
    // "UHF 440 - 470" and "uhf440-470" both become "uhf440-470".
    if (c == ' ' || c == '\t') continue;
    out += c;
  }
  return lower(out);
}

std::optional<unsigned> whole_number(std::string_view s, unsigned most) {
  // Five digits are at most 99999, so the number cannot overflow. Leading zeros count as digits:
  // "00005" is 5, "000005" is refused.
  if (s.empty() || s.size() > 5) return std::nullopt;
  unsigned v = 0;
  const auto result = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end pointer catches trailing characters, as in "12a"; from_chars itself takes no sign or
  // space before an unsigned number.
  if (result.ec != std::errc() || result.ptr != s.data() + s.size() || v > most)
    return std::nullopt;
  return v;
}

std::optional<std::string> band_text(std::uint8_t band_index) {
  const auto band = band_facts(band_index);
  if (!band || band->name == nullptr) return std::nullopt;
  return std::string(band->name);
}

std::optional<std::string> model_text(std::uint8_t model_index) {
  if (!model_facts(model_index)) return std::nullopt;
  return trimmed(model_name(model_index));
}

namespace {

// "a, b, c or d".
std::string listed(const std::vector<std::string>& words, const char* last_joint) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The last joint stands only before the final word: with " or ", three words give "a, b or c",
    // and a single word has no joint.
    if (i > 0) text += i + 1 == words.size() ? last_joint : ", ";
    text += words[i];
  }
  return text;
}

struct OptionSelectName {
  std::uint8_t code;
  const char* name;
};

// Code 1 has no row, so option_select_text gives nothing for it and the caller has to write the
// number.
constexpr OptionSelectName option_select_names[] = {
    {0, "front programmable"},
    {2, "fixed"},
    {3, "selected channel"},
};

}  // namespace

std::string band_names_list() {
  std::vector<std::string> names;
  for (const auto& band : band_table)
    if (band.name != nullptr) names.emplace_back(band.name);
  return listed(names, ", ");
}

std::string model_names_list() {
  std::vector<int> counts;
  for (const auto& model : model_table)
    counts.push_back(model.channel_count);
  // Sorted as numbers, not as texts: 2, 16, 128 and 4 become "2, 4, 16 or 128 Channel Radio".
  std::sort(counts.begin(), counts.end());
  std::vector<std::string> words;
  for (const int count : counts)
    words.push_back(std::to_string(count));
  return listed(words, " or ") + " Channel Radio";
}

std::optional<std::string> option_select_text(std::uint8_t code) {
  for (const auto& o : option_select_names)
    if (o.code == code) return std::string(o.name);
  return std::nullopt;
}

std::optional<std::uint8_t> option_select_of_name(std::string_view name) {
  for (const auto& o : option_select_names)
    if (folded(name) == folded(o.name)) return o.code;
  return std::nullopt;
}

std::string option_select_names_list() {
  std::vector<std::string> names;
  for (const auto& o : option_select_names)
    names.emplace_back(o.name);
  return listed(names, ", ");
}

}  // namespace form

std::optional<std::uint8_t> band_index_of_name(std::string_view name) {
  for (const auto& band : band_table) {
    if (band.name != nullptr && form::folded(name) == form::folded(band.name))
      return band.band_index;
  }
  return std::nullopt;
}

std::optional<std::uint8_t> model_index_of_name(std::string_view name) {
  for (const auto& model : model_table) {
    // Folding drops the spaces that model_name may put in front, so the name needs no trimming.
    // The first matching row wins.
    if (form::folded(name) == form::folded(model_name(model.model_index))) return model.model_index;
  }
  return std::nullopt;
}

}  // namespace radioprog
