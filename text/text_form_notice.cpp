#include "text/text_form_notice.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include "system/program_platform.hpp"
#include "text/text_form.hpp"

namespace radioprog {

namespace {

// A 128-channel text form with every key written out stays far below this.
constexpr std::size_t longest_text_form = 1024 * 1024;

constexpr std::string_view text_suffix = ".toml";
constexpr std::string_view personality_suffix = ".pers";

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Up to `limit` + 1 bytes of the file; false when it cannot be read.
bool read_start(const std::string& path, std::size_t limit, std::string& bytes) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(open_file(path_from_utf8(path), "rb"),
                                                       &std::fclose);
  if (!file) return false;
  bytes.resize(limit + 1);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
  return std::ferror(file.get()) == 0;
}

// The name as one word of a command line: as it is when that is safe; else in double quotes,
// which both a POSIX shell and the Windows command prompt take, unless it holds a character
// that a POSIX shell would still read in them, and then in single quotes.
std::string shell_word(const std::string& name) {
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("._-/+,:@%=").find(c) != std::string_view::npos;
  });
  if (plain) return name;
  if (name.find_first_of("$`\"!") == std::string::npos) return '"' + name + '"';
  std::string quoted = "'";
  for (const char c : name) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

bool is_text_form_file(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path_from_utf8(path), error)) return false;
  std::string bytes;
  if (!read_start(path, longest_text_form, bytes) || bytes.size() > longest_text_form) {
    return false;
  }
  if (bytes.find('\0') != std::string::npos) return false;
  if (ends_with(path, text_suffix)) return true;
  if (std::all_of(bytes.begin(), bytes.end(),
                  [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; })) {
    return false;  // an empty file is no text form of anything
  }
  const TextImport imported = import_text(bytes);
  return std::none_of(imported.problems.begin(), imported.problems.end(), [](const TextProblem& p) {
    return p.field == "syntax" || p.field == "text";
  });
}

std::string text_form_notice(const std::string& path) {
  std::string personality = path;
  if (ends_with(personality, text_suffix)) personality.resize(path.size() - text_suffix.size());
  personality += personality_suffix;
  // A name that starts with "-" comes after "--", so that perstool does not take it for an option.
  const bool dashed = !path.empty() && path.front() == '-';
  return path +
         " is a personality in text form, not a Personality file; make the Personality file "
         "with: perstool import " +
         (dashed ? "-- " : "") + shell_word(path) + " " + shell_word(personality);
}

}  // namespace radioprog
