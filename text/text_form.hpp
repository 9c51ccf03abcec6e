// The text form of a Personality file: TOML that a technician reads and edits in any editor,
// and that turns back into the identical 3218 bytes.
//
// Every field has a readable key (band and model by name, frequencies in MHz, squelch codes as
// the report shows them, ...). What a readable key cannot carry exactly (bytes after the NUL of
// a text, bits without a meaning, a digital code the code table does not hold, a non-finite or
// negative-zero double or one whose shortest decimal does not read back to its bits, records
// above the model's count) is written in a raw form instead, only for the field that needs it:
// a key ending in "_raw" holding the field's bytes as they stand in the file, two hex digits
// each, or a hex integer for the unused bits of a word. Doubles are judged and carried by their
// stored bits, never through a double value, so the bytes come back on every target.
//
// The keys and sections are in form_keys.hpp; the values as text in form_values.hpp and
// squelch_text.hpp; the export in text_export.cpp, the import in text_import.cpp (what is
// refused before toml++ reads a text in text_scan.hpp, the typed reads in import_reader.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/personality.hpp"

namespace radioprog {

// One value of the text form, in the order the text holds them.
struct FormEntry {
  std::string section;  // "" for the top level, else the table's name ("options", "channels")
  std::string item;     // the key of the inline table inside the section ("5"), or ""
  std::string key;      // the value's key ("rx", or "rx_raw" for the raw form)
  std::string value;    // the value as TOML text
  std::string field;    // the field as messages and differences name it ("channel 5 rx")
  bool raw = false;     // the value is the raw form of the field
};

// Every value of the text form of `p`. A field in raw form appears under its readable field
// name, with `raw` set.
std::vector<FormEntry> form_entries(const Personality& p);

// The whole text form of `p`.
std::string export_text(const Personality& p);

// A problem found in a text form, at a line and column of the text (both counted from 1).
struct TextProblem {
  std::size_t line = 1;
  std::size_t column = 1;
  std::string field;  // the field, named as in the text form, or "syntax"
  std::string what;
};

// "TEXT:line:column: field: what is wrong".
std::string problem_line(std::string_view text_name, const TextProblem& problem);

// How many problems an import lists; the rest are counted.
inline constexpr std::size_t listed_problems = 100;

struct TextImport {
  Personality personality;            // complete only when there are no problems
  std::vector<TextProblem> problems;  // the first listed_problems, in the order of the text
  std::size_t unlisted_problems = 0;  // how many more there are
  bool ok() const { return problems.empty(); }
};

// Builds the personality that `text` describes. Fields the text leaves out are zero; band and
// model must be given. Every problem is found, each with its place in the text; the first
// listed_problems are listed. A text longer than 1 MiB, with a character that is not ASCII, or
// with a dotted key deeper than the text form's is refused before it is parsed; a UTF-8
// byte-order mark at its start is skipped.
TextImport import_text(std::string_view text);

// Where `text` (a text form that imports) gives a value: the line and column of the value of
// `key` (or of `key`_raw) in the inline table `item` of the table `table` ("channels",
// "channels.mode_2", "options"; a dotted name is a table inside a table). A numbered item
// ("3") matches however its number is written ("03"). Without `item`, the key is looked for in
// the table itself. When the key is left out, the place of the item, and nothing when the text
// does not parse or has no such table or item.
struct TextPlace {
  std::size_t line = 1;
  std::size_t column = 1;
};
std::optional<TextPlace> value_place(std::string_view text, std::string_view table,
                                     std::string_view item, std::string_view key);

// Band and model by the names the report prints: "UHF 440 - 470", "16 Channel Radio". Spaces
// and letter case do not count, so "UHF 440-470" and "16 channel radio" name them too.
std::optional<std::uint8_t> band_index_of_name(std::string_view name);
std::optional<std::uint8_t> model_index_of_name(std::string_view name);

}  // namespace radioprog
