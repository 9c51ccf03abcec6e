// Squelch code words and decode letters as the text form writes them: "none", "tone 100.0",
// "digital 023", "inverted 047", then ", STE" and ", 6.25 kHz" when those bits are set; the
// inverted number is the one the report prints after its letter I. Decode letters are a set
// of Q, S, I and G, written in that order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "format/personality.hpp"

namespace radioprog::form {

struct SquelchParse {
  std::optional<SquelchWord> word;
  std::string what;  // why the text is no squelch code, when word is empty
};

SquelchParse parse_squelch(std::string_view text);

// The text of `word`, when parsing that text gives back the same word: nothing for a word that
// has no readable form (a digital value outside the code table, "none" with a value).
std::optional<std::string> squelch_text(SquelchWord word);

// "QSIG" for all four.
std::string decode_text(ChannelFlags flags);
// The decode bits of `letters` (either case, any order, each at most once) in a flags word
// that has no other bit set; nothing for any other text.
std::optional<ChannelFlags> decode_flags(std::string_view letters);

}  // namespace radioprog::form
