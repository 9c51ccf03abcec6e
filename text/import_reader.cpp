/*
 * Reads typed values out of parsed TOML and gathers what is wrong with them, each problem with its
 * line and column, instead of stopping at the first. A method that meets a bad value records the
 * problem and returns an empty result, or leaves its output buffer alone, so the caller can go on
 * to the next key. Fields with a readable and a raw form go through pick, which says which of the
 * two to decode. The reader must be built from the same text that was parsed, since positions from
 * the parser are looked up in it.
 */
#include "text/import_reader.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "text/form_values.hpp"

namespace radioprog::form {

// The table iterates in the order of its key names, so the entries are sorted by source position
// instead. The result points into `t` and is valid only while `t` lives unchanged.
std::vector<KeyedNode> in_text_order(const toml::table& t) {
  std::vector<KeyedNode> keys;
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

// Records the offset at which each line starts, so that written_at can turn a line and column into
// an offset: "a\nb" gives 0 and 2.
ImportReader::ImportReader(std::string_view text) : text_(text) {
  line_starts_.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') line_starts_.push_back(i + 1);
}

void ImportReader::problem(const toml::source_region& where, std::string field, std::string what) {
  problem_at(where.begin.line, where.begin.column, std::move(field), std::move(what));
}

void ImportReader::problem_at(std::size_t line, std::size_t column, std::string field,
                              std::string what) {
  problems_.push_back({line, column, std::move(field), std::move(what)});
}

// A raw name counts as known only for a key carried as raw_key: "tx_raw" passes, "cct_raw" is
// reported. `also` holds further names to accept, and `prefix` goes before the name in the
// message.
void ImportReader::unknown_keys(const toml::table& table, std::span<const Key> keys,
                                const std::string& prefix, const std::set<std::string>& also) {
  for (auto&& [key, node] : table) {
    const std::string name(key.str());
    const bool known =
        also.count(name) > 0 || std::any_of(keys.begin(), keys.end(), [&](const Key& k) {
          return name == k.name || (k.carry == Carry::raw_key && name == raw_name(k));
        });
    if (!known) problem(key.source(), prefix + name, "unknown key");
  }
}

// Returns null when neither form is given. `raw` is true only when the raw key stands alone, so
// with both given the caller decodes the returned node as readable.
const toml::node* ImportReader::pick(const toml::table& table, const std::string& name, bool& raw,
                                     const std::string& field) {
  const std::string raw_key = name + std::string(raw_suffix);
  const toml::node* readable = table.get(name);
  const toml::node* raw_node = table.get(raw_key);
  raw = raw_node != nullptr && readable == nullptr;
  // With both given the readable value is still read, for its own problems; nothing is written.
  if (readable && raw_node)
    problem(raw_node->source(), field, name + " and " + raw_key + " are both given; keep one");
  return readable ? readable : raw_node;
}

std::optional<std::int64_t> ImportReader::integer(const toml::node& n, const std::string& field,
                                                  std::int64_t lo, std::int64_t hi) {
  // The exact form does not convert, so 5.0 is refused where 5 is wanted.
  const auto v = n.value_exact<std::int64_t>();
  if (!v) {
    problem(n.source(), field,
            "must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
    return std::nullopt;
  }
  if (*v < lo || *v > hi) {
    problem(n.source(), field,
            std::to_string(*v) + " is outside " + std::to_string(lo) + " to " + std::to_string(hi));
    return std::nullopt;
  }
  return v;
}

std::optional<bool> ImportReader::boolean(const toml::node& n, const std::string& field) {
  const auto v = n.value_exact<bool>();
  if (!v) problem(n.source(), field, "must be true or false");
  return v;
}

std::optional<std::string> ImportReader::string(const toml::node& n, const std::string& field) {
  const auto v = n.value_exact<std::string>();
  if (!v) problem(n.source(), field, "must be a text in quotes");
  return v;
}

// Returns the number as it was typed, which the parsed value no longer tells. Starting at the
// given position it takes characters that can be in a TOML float, so "1e-400, " gives "1e-400". A
// position outside the text gives an empty view.
std::string_view ImportReader::written_at(const toml::source_region& where) const {
  const std::size_t line = where.begin.line;
  if (line == 0 || line > line_starts_.size()) return {};
  // Lines and columns count from 1, offsets from 0.
  const std::size_t start = line_starts_[line - 1] + where.begin.column - 1;
  if (start >= text_.size()) return {};
  std::size_t end = start;
  while (end < text_.size() &&
         std::string_view("0123456789+-._eEinfa").find(text_[end]) != std::string_view::npos)
    ++end;
  return text_.substr(start, end - start);
}

std::optional<double> ImportReader::real(const toml::node& n, const std::string& field) {
  constexpr std::int64_t exact_integers = std::int64_t{1} << 53;
  if (const auto i = n.value_exact<std::int64_t>()) {
    // Whole numbers are accepted where a decimal is wanted, so 155 reads as 155.0. Up to 2^53 in
    // size each one has an exact double; beyond that some would be rounded without notice.
    if (*i >= -exact_integers && *i <= exact_integers) return static_cast<double>(*i);
    problem(n.source(), field, "the whole number is too large to be exact; write it as a decimal");
    return std::nullopt;
  }
  const auto v = n.value_exact<double>();
  if (!v) {
    problem(n.source(), field, "must be a number");
    return std::nullopt;
  }
  // TOML has inf and nan as floats, so they get past the type check above.
  if (!std::isfinite(*v)) {
    problem(n.source(), field,
            "must be a finite number (a value that is not goes in the _raw key)");
    return std::nullopt;
  }
  // toml++ reads a number too small for a double as zero.
  if (*v == 0.0 && names_nonzero(written_at(n.source()))) {
    problem(n.source(), field,
            std::string(written_at(n.source())) +
                " is too close to zero for a double (the smallest is 5e-324); write 0.0 for "
                "none");
    return std::nullopt;
  }
  return v;
}

// The size of `out` sets the length wanted: 8 bytes need 16 digits. On failure `out` keeps its
// content.
bool ImportReader::raw_bytes(const toml::node& n, const std::string& field,
                             std::span<std::uint8_t> out) {
  const auto s = n.value_exact<std::string>();
  if (!s || !bytes_of_hex(*s, out)) {
    problem(n.source(), field,
            "the raw form must be " + std::to_string(2 * out.size()) + " hex digits in quotes");
    return false;
  }
  return true;
}

void ImportReader::text_field(const toml::table& table, const std::string& name,
                              const std::string& field, std::span<std::uint8_t> out) {
  bool raw = false;
  const toml::node* n = pick(table, name, raw, field);
  // A missing key is no problem and leaves the field's bytes as the caller set them.
  if (!n) return;
  if (raw) {
    raw_bytes(*n, field, out);
    return;
  }
  const auto s = string(*n, field);
  if (!s) return;
  // One byte is kept for the closing NUL, so a field of 8 bytes takes at most 7 characters. Only
  // the raw form can fill a field to its last byte.
  if (s->size() >= out.size()) {
    problem(n->source(), field,
            "text too long for its field: " + std::to_string(s->size()) + " characters, at most " +
                std::to_string(out.size() - 1));
    return;
  }
  if (!std::all_of(s->begin(), s->end(),
                   [](char c) { return printable(static_cast<std::uint8_t>(c)); })) {
    problem(n->source(), field,
            "holds a character that is not printable ASCII (such a text goes in " + name +
                std::string(raw_suffix) + ")");
    return;
  }
  // Runs after all checks, so a refused text changes nothing. Clearing the whole field first
  // leaves zeros behind the text, which readable_text needs to give the same text back.
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  std::copy(s->begin(), s->end(), out.begin());
}

// An empty result means that a problem was recorded; a missing key is not one and gives 0, the
// bits of 0.0.
std::optional<std::uint64_t> ImportReader::real_field(const toml::table& table,
                                                      const std::string& name,
                                                      const std::string& field) {
  bool raw = false;
  const toml::node* n = pick(table, name, raw, field);
  if (!n) return 0;
  if (!raw) {
    // A finite double, which keeps its bits through any register.
    const auto v = real(*n, field);
    if (!v) return std::nullopt;
    return std::bit_cast<std::uint64_t>(*v);
  }
  std::array<std::uint8_t, 8> bytes{};
  if (!raw_bytes(*n, field, bytes)) return std::nullopt;
  // The raw digits are in stored order, low byte first: "0000000000000840" gives
  // 0x4008000000000000, which is 3.0.
  return load_u64_le(bytes.data());
}

const toml::table* ImportReader::table_of(const toml::node& n, const std::string& field) {
  const toml::table* t = n.as_table();
  if (!t) problem(n.source(), field, "must be a table");
  return t;
}

// Returns the number a key stands for and notes it in `seen`, which the caller must share between
// the keys of one table.
std::optional<int> ImportReader::number_key(const toml::key& key, int most, const std::string& what,
                                            std::set<int>& seen) {
  const std::string_view s = key.str();
  // The limit of 9999 makes the casts to int below lossless.
  const auto n = whole_number(s, 9999);
  if (!n || *n < 1 || static_cast<int>(*n) > most) {
    problem(key.source(), what + " " + std::string(s),
            "is not a " + what + " number from 1 to " + std::to_string(most));
    return std::nullopt;
  }
  // TOML sees "5" and "05" as different keys, but both are number 5 here, so the second is
  // reported.
  if (!seen.insert(static_cast<int>(*n)).second) {
    problem(key.source(), what + " " + std::to_string(*n), what + " numbered twice");
    return std::nullopt;
  }
  return static_cast<int>(*n);
}

}  // namespace radioprog::form
