#include "text/text_scan.hpp"

#include "text/form_keys.hpp"
#include "text/form_values.hpp"

namespace radioprog::form {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// Walks the text a character at a time, keeping the line and column of the next one.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool done() const { return at_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const {
    return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0';
  }
  bool looking_at(std::string_view s) const { return text_.substr(at_, s.size()) == s; }
  // At the end of the text there is nothing to pass: a string that ends the text inside an
  // escape ("band = \"\\") stops here.
  void advance() {
    if (done()) return;
    if (text_[at_] == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    ++at_;
  }
  void advance(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      advance();
  }
  std::size_t line() const { return line_; }
  std::size_t column() const { return column_; }

  // Past a string that starts here: basic ("...", with escapes), literal ('...'), or either of
  // them multi-line (three quotes). A single-line string ends at the end of its line, closed
  // or not (the parser reports that).
  void skip_string() {
    const char quote = peek();
    const std::string triple(3, quote);
    if (looking_at(triple)) {
      advance(3);
      while (!done() && !looking_at(triple)) {
        // A backslash takes the next character with it, so an escaped quote cannot begin the
        // closing run. In a literal string it is an ordinary character.
        if (quote == '"' && peek() == '\\') advance();
        if (!done()) advance();
      }
      advance(3);
      // A closing run of four or five quotes ends with the last three.
      for (int extra = 0; extra < 2 && peek() == quote; ++extra)
        advance();
      return;
    }
    advance();
    while (!done() && peek() != quote && peek() != '\n') {
      if (quote == '"' && peek() == '\\' && peek(1) != '\n') advance();
      advance();
    }
    if (peek() == quote) advance();
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 1;
};

void refuse_non_ascii(std::string_view text, std::vector<TextProblem>& problems) {
  std::size_t line = 1;
  std::size_t column = 1;
  std::size_t reported_line = 0;
  for (const char c : text) {
    // Without the cast, a platform with signed char would see these bytes as negative and miss
    // them. Only the first one on each line is reported.
    if (static_cast<unsigned char>(c) >= 0x80 && reported_line != line) {
      problems.push_back({line, column, "text",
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
}

// Every run of names joined by dots ("a.b.c", "\"x\".y"), wherever it stands (a key, a header,
// or a number such as 465.0125, which has two), with more names than the deepest key has.
void refuse_deep_names(std::string_view text, std::vector<TextProblem>& problems) {
  Cursor cursor(text);
  // Blanks leave the state alone, so "a . b" is one run of two names. A newline or other character
  // ends the run, and a name that follows another without a dot starts a new one at 1. A quoted
  // string counts as one name, whatever dots it holds.
  enum class State { outside, after_name, after_dot } state = State::outside;
  int names = 0;
  bool reported = false;
  std::size_t line = 0;
  std::size_t column = 0;
  const auto name_here = [&] {
    if (state == State::after_dot) {
      ++names;
    } else {
      names = 1;
      reported = false;
      line = cursor.line();
      column = cursor.column();
    }
    state = State::after_name;
  };
  while (!cursor.done()) {
    const char c = cursor.peek();
    if (c == ' ' || c == '\t' || c == '\r') {
      cursor.advance();
      continue;
    }
    if (c == '"' || c == '\'') {
      name_here();
      cursor.skip_string();
    } else if (is_bare_key_char(c)) {
      name_here();
      while (is_bare_key_char(cursor.peek()))
        cursor.advance();
    } else if (c == '.') {
      state = state == State::after_name ? State::after_dot : State::outside;
      cursor.advance();
      continue;
    } else if (c == '#') {
      state = State::outside;
      while (!cursor.done() && cursor.peek() != '\n')
        cursor.advance();
      continue;
    } else {
      state = State::outside;
      cursor.advance();
      continue;
    }
    // Tested after each name but reported once per run, at the place where the run began.
    if (names > deepest_key && !reported) {
      problems.push_back({line, column, "text",
                          "a dotted key deeper than any of the text form (at most " +
                              std::to_string(deepest_key) + " names, as in " +
                              std::string(channels.name) + "." + mode_table_name(8) +
                              ".16.rx_squelch)"});
      reported = true;
    }
  }
}

// The names of a key written as `text` ("a . \"x y\""), joined by dots, each bare when it can
// be and quoted otherwise; nothing when `text` is no key.
std::optional<std::string> plain_key(std::string_view text) {
  std::string name;
  std::size_t at = 0;
  const auto skip_blanks = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
      ++at;
  };
  while (true) {
    skip_blanks();
    if (at >= text.size()) return std::nullopt;
    std::string part;
    const char c = text[at];
    if (c == '"' || c == '\'') {
      ++at;
      while (at < text.size() && text[at] != c) {
        // The backslash is dropped and the next character taken as it stands, so an escaped quote
        // does not end the part.
        if (c == '"' && text[at] == '\\' && at + 1 < text.size()) ++at;
        part += text[at++];
      }
      if (at >= text.size()) return std::nullopt;
      ++at;
    } else {
      while (at < text.size() && is_bare_key_char(text[at]))
        part += text[at++];
      if (part.empty()) return std::nullopt;
    }
    // An empty part can come only from a pair of quotes and must keep them, since a bare name
    // cannot be empty.
    bool bare = !part.empty();
    for (const char p : part)
      bare = bare && is_bare_key_char(p);
    name += bare ? part : quoted(part);
    skip_blanks();
    if (at >= text.size()) return name;
    if (text[at] != '.') return std::nullopt;
    name += '.';
    ++at;
  }
}

std::string_view line_of(std::string_view text, std::size_t line) {
  std::size_t start = 0;
  for (std::size_t n = 1; n < line; ++n) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
  const auto end = text.find('\n', start);
  return text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
}

}  // namespace

ScannedText scan_text(std::string_view text) {
  ScannedText scanned{text, {}};
  if (text.size() > longest_text) {
    scanned.problems.push_back({1, 1, "text",
                                "longer than " + std::to_string(longest_text) +
                                    " bytes (1 MiB), far more than any personality needs"});
    return scanned;
  }
  // The mark has to go before the ASCII check, which would otherwise report its bytes.
  if (text.substr(0, byte_order_mark.size()) == byte_order_mark)
    scanned.text = text.substr(byte_order_mark.size());
  refuse_non_ascii(scanned.text, scanned.problems);
  if (scanned.problems.empty()) refuse_deep_names(scanned.text, scanned.problems);
  return scanned;
}

// For a header the key lies between the opening bracket or brackets and the first ']' outside
// strings. Otherwise it is the one before the last '=' that stands ahead of `column`, which counts
// from 1.
std::optional<std::string> key_at(std::string_view text, std::size_t line, std::size_t column,
                                  bool header) {
  const std::string_view here = line_of(text, line);
  // Where the key starts and ends on the line, outside strings.
  std::size_t key_start = 0;
  std::size_t key_end = std::string_view::npos;
  const std::size_t limit =
      header ? here.size() : std::min(here.size(), column > 0 ? column - 1 : 0);
  std::size_t at = 0;
  if (header) {
    while (at < here.size() && (here[at] == ' ' || here[at] == '\t'))
      ++at;
    if (at >= here.size() || here[at] != '[') return std::nullopt;
    ++at;
    if (at < here.size() && here[at] == '[') ++at;
    key_start = at;
  }
  std::size_t name_start = key_start;
  while (at < limit) {
    const char c = here[at];
    if (c == '"' || c == '\'') {
      ++at;
      while (at < here.size() && here[at] != c) {
        if (c == '"' && here[at] == '\\') ++at;
        ++at;
      }
      ++at;
      continue;
    }
    if (header && c == ']') {
      key_end = at;
      break;
    }
    // A brace or comma starts a new name within an inline table. In "a = {b = 1, b = 2}" with
    // column 17, at the 2, the last '=' before it is at index 14 and the name starts at 11, after
    // the comma, which gives "b".
    if (!header && (c == '{' || c == ',')) name_start = at + 1;
    if (!header && c == '=') {
      key_start = name_start;
      key_end = at;
    }
    ++at;
  }
  if (key_end == std::string_view::npos || key_end < key_start) return std::nullopt;
  return plain_key(here.substr(key_start, key_end - key_start));
}

}  // namespace radioprog::form
