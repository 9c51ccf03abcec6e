/*
 * Converts squelch words and decode letters between their stored bits and the text form.
 * parse_squelch splits the text at commas, reads the code from the first part and takes the others
 * as option words. squelch_text goes the other way and then runs its own result through
 * parse_squelch, so a change to one must be matched in the other, or words lose their readable
 * form.
 */
#include "text/squelch_text.hpp"

#include <cstdio>
#include <vector>

#include "format/digital_codes.hpp"
#include "text/form_values.hpp"

namespace radioprog::form {

namespace {

// A letter's position here is also its index in the `on` arrays of decode_text and decode_flags,
// so the three must change together.
constexpr const char* decode_letters = "QSIG";  // the report's order
constexpr const char* ste_word = "STE";
constexpr const char* step_word = "6.25 kHz";
// Twelve bits of tenths: 4095 stands for 409.5 Hz.
constexpr std::uint16_t highest_squelch_value = 0x0FFF;

// A tone in hertz with at most one decimal, as tenths of a hertz.
std::optional<std::uint16_t> tone_tenths(std::string_view s) {
  const auto point = s.find('.');
  const std::string_view whole = s.substr(0, point);
  std::string_view tenth =
      point == std::string_view::npos ? std::string_view("0") : s.substr(point + 1);
  // Exactly one digit must follow a point, so "100." and "100.05" are refused. Without a point the
  // tenth is "0", and "100" gives 1000.
  if (tenth.size() != 1) return std::nullopt;
  const auto w = whole_number(whole, highest_squelch_value / 10);
  const auto t = whole_number(tenth, 9);
  // The sum needs its own check: in "409.6" both halves are within their limits, but 4096 is over
  // the highest value.
  if (!w || !t || *w * 10 + *t > highest_squelch_value) return std::nullopt;
  return static_cast<std::uint16_t>(*w * 10 + *t);
}

std::vector<std::string> comma_parts(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto comma = text.find(',', start);
    // After the last comma the length is larger than what remains, and substr stops at the end. At
    // least one part results, even from an empty text, so parse_squelch may read parts[0].
    parts.push_back(trimmed(text.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

}  // namespace

SquelchParse parse_squelch(std::string_view text) {
  const std::vector<std::string> parts = comma_parts(text);
  SquelchWord word;
  const std::string& code = parts[0];
  const auto space = code.find(' ');
  const std::string kind = lower(code.substr(0, space));
  const std::string number =
      space == std::string::npos ? std::string() : trimmed(code.substr(space));
  // "none" followed by a number matches no branch and ends in the last error.
  if (kind == "none" && number.empty()) {
    word = SquelchWord();
  } else if (kind == "tone") {
    const auto tenths = tone_tenths(number);
    if (!tenths) {
      return {std::nullopt,
              "\"" + number + "\" is no tone: tones go from 0.0 to 409.5 Hz in 0.1 Hz steps"};
    }
    word = SquelchWord().with_kind(SquelchKind::tone).with_value(*tenths);
  } else if (kind == "digital" || kind == "inverted") {
    const auto n = whole_number(number, 9999);
    const bool inverted = kind == "inverted";
    // The limit of 9999 makes the cast to 16 bits lossless. An unreadable number and one outside
    // the table both leave `stored` empty and share one message.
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
    // Folding lets "6.25khz" match. An empty part, as after a trailing comma, matches neither word
    // and is refused.
    const std::string w = folded(parts[i]);
    // Pointing at the flag lets one test below catch a repeat of either word.
    bool* flag = w == folded(ste_word) ? &ste : w == folded(step_word) ? &step : nullptr;
    if (!flag) {
      return {std::nullopt, "\"" + parts[i] + "\" is no squelch word (STE, 6.25 kHz)"};
    }
    if (*flag) return {std::nullopt, "\"" + parts[i] + "\" is given twice"};
    *flag = true;
  }
  return {word.with_ste(ste).with_step_6k25(step), {}};
}

std::optional<std::string> squelch_text(SquelchWord w) {
  char text[48];
  switch (w.kind()) {
    case SquelchKind::none:
      // The text "none" has no place for a value, so a word that holds one is refused.
      if (w.value() != 0) return std::nullopt;
      std::snprintf(text, sizeof text, "none");
      break;
    case SquelchKind::tone:
      // The value is in tenths: 1005 gives "tone 100.5".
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

std::string decode_text(ChannelFlags f) {
  const bool on[] = {f.decode_q(), f.decode_s(), f.decode_i(), f.decode_g()};
  std::string letters;
  for (int i = 0; i < 4; ++i)
    if (on[i]) letters += decode_letters[i];
  return letters;
}

std::optional<ChannelFlags> decode_flags(std::string_view letters) {
  bool on[4] = {false, false, false, false};
  for (const char given : letters) {
    const char l = given >= 'a' && given <= 'z' ? static_cast<char>(given - 'a' + 'A') : given;
    const auto at = std::string_view(decode_letters).find(l);
    // A letter given twice is refused like an unknown one. An empty text is accepted and sets no
    // bit.
    if (at == std::string_view::npos || on[at]) return std::nullopt;
    on[at] = true;
  }
  return ChannelFlags()
      .with_decode_q(on[0])
      .with_decode_s(on[1])
      .with_decode_i(on[2])
      .with_decode_g(on[3]);
}

}  // namespace radioprog::form
