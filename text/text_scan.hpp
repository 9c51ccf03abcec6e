// The text form looked at as characters, before toml++ reads it and beside its messages: what
// the parser must never be given, and the plain name of a key that toml++ names garbled.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_form.hpp"

namespace radioprog::form {

// More than any personality's text form needs (a 128-channel one is about 30 KiB); a longer
// text is refused unread.
inline constexpr std::size_t longest_text = std::size_t{1} << 20;

struct ScannedText {
  std::string_view text;  // without a UTF-8 byte-order mark at its start
  std::vector<TextProblem> problems;
};

// Refuses, each at its place, what toml++ must not be given: a text longer than
// `longest_text`, a character that is not ASCII (toml++ 3.3.0 reaches code it marks as
// unreachable for some of them outside a string; the text form is ASCII), and a dotted name of
// more parts than the text form's deepest key (toml++ reads each part one level deeper on the
// stack, with no limit). A UTF-8 byte-order mark at the start is skipped.
ScannedText scan_text(std::string_view text);

// The key that a "cannot redefine" error of toml++ at `line`:`column` (from 1) is about, in
// plain words ("5", "a.\"x y\""): for a table header the header on that line, else the key
// before the last "=" ahead of the column on that line. Nothing when none is found.
std::optional<std::string> key_at(std::string_view text, std::size_t line, std::size_t column,
                                  bool header);

}  // namespace radioprog::form
