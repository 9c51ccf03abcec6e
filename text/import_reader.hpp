// Reading the values of a parsed text form, each as the type its field takes, with every
// problem noted at its place in the text. The sections of the import (text_import.cpp) read
// their fields through this.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/form_keys.hpp"
#include "text/text_form.hpp"
#include "text/toml_parser.hpp"

namespace radioprog::form {

using KeyedNode = std::pair<const toml::key*, const toml::node*>;

// The keys of a table in the order of the text (toml++ keeps them sorted by name), so that the
// later of two keys for one number is the one named as given twice.
std::vector<KeyedNode> in_text_order(const toml::table& t);

class ImportReader {
 public:
  // `text` is the text that was parsed, for the source of a number as written.
  explicit ImportReader(std::string_view text);

  void problem(const toml::source_region& where, std::string field, std::string what);
  void problem_at(std::size_t line, std::size_t column, std::string field, std::string what);
  std::vector<TextProblem> take_problems() { return std::move(problems_); }

  // Reports every key of `table` that is none of `keys` (or, for those that have one, their
  // raw form) nor one of `also`; `prefix` begins the field's name.
  void unknown_keys(const toml::table& table, std::span<const Key> keys, const std::string& prefix,
                    const std::set<std::string>& also = {});
  // The node of `key`, or of its raw form (`raw` tells which); reports both given. Nothing when
  // neither is.
  const toml::node* pick(const toml::table& table, const std::string& name, bool& raw,
                         const std::string& field);

  std::optional<std::int64_t> integer(const toml::node& n, const std::string& field,
                                      std::int64_t lo, std::int64_t hi);
  std::optional<bool> boolean(const toml::node& n, const std::string& field);
  std::optional<std::string> string(const toml::node& n, const std::string& field);
  // A finite number; a whole number is taken as the double it names when that is exact.
  std::optional<double> real(const toml::node& n, const std::string& field);
  // The raw form: 2 * out.size() hex digits in quotes.
  bool raw_bytes(const toml::node& n, const std::string& field, std::span<std::uint8_t> out);
  // A readable text into a NUL-terminated field, or its raw form (`name`_raw).
  void text_field(const toml::table& table, const std::string& name, const std::string& field,
                  std::span<std::uint8_t> out);
  // A double as its bits, from a readable number or the raw form (whose bits are taken as they
  // stand, never through a double); 0 when neither is given.
  std::optional<std::uint64_t> real_field(const toml::table& table, const std::string& name,
                                          const std::string& field);
  const toml::table* table_of(const toml::node& n, const std::string& field);
  // A number key from 1 to `most`, or nothing (reported as not a `what` number). Reports a
  // number given twice (by `seen`), as "05" and "5".
  std::optional<int> number_key(const toml::key& key, int most, const std::string& what,
                                std::set<int>& seen);

 private:
  // The number as written at `where`, up to the first character that cannot be part of it.
  std::string_view written_at(const toml::source_region& where) const;

  std::string_view text_;
  std::vector<std::size_t> line_starts_;
  std::vector<TextProblem> problems_;
};

}  // namespace radioprog::form
