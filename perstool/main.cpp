// perstool: makes, edits, checks and compares personalities as text.
//
//   perstool export PERSONALITY [TEXT]      the text form, on standard output or into TEXT
//   perstool import TEXT PERSONALITY        builds the Personality file (saved atomically)
//   perstool check [--allow-findings] FILE  can FILE (a Personality file or text) be loaded,
//                                           and would the radio do what it says?
//   perstool diff [--loaded] A B            one line per differing field
//   perstool new --model M --band B [TEXT]  a starting text form, every channel empty
//
// Exit codes: see exit_codes_text below (also in perstool --help and the README).
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "codec/intent_check.hpp"
#include "codec/loadable_check.hpp"
#include "files/personality_file.hpp"
#include "format/models.hpp"
#include "format/personality.hpp"
#include "system/program_platform.hpp"
#include "text/field_diff.hpp"
#include "text/personality_input.hpp"
#include "text/text_form.hpp"

namespace {

using radioprog::IntentFinding;
using radioprog::Personality;
using radioprog::PersonalityInput;

constexpr int exit_ok = 0;
constexpr int exit_differ = 1;
constexpr int exit_file = 2;
constexpr int exit_not_good = 3;
using radioprog::exit_usage;

constexpr const char* exit_codes_text =
    "  0   done; check: the personality can be loaded; diff: no field differs\n"
    "  1   diff: the two differ (one line per field on standard output)\n"
    "  2   a file cannot be read or written, or is not a Personality file (not 3218 bytes)\n"
    "  3   the text has problems (TEXT:line:column: field: what is wrong); nothing is written.\n"
    "      check: the personality holds values the radio cannot take, or (without\n"
    "      --allow-findings) values it would not use as written\n";

void say(const std::string& line) {
  std::fprintf(stderr, "perstool: %s\n", line.c_str());
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(radioprog::path_from_utf8(a), radioprog::path_from_utf8(b),
                                     error);
}

// Writes `text` to standard output, or creates TEXT with it.
int write_text(const std::string& text, const std::string& path) {
  if (path.empty()) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
      say(std::string("cannot write to standard output: ") + std::strerror(errno));
      return exit_file;
    }
    return exit_ok;
  }
  std::FILE* out = radioprog::open_file(radioprog::path_from_utf8(path), "wb");
  if (!out) {
    say("cannot create \"" + path + "\": " + std::strerror(errno));
    return exit_file;
  }
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  const int write_errno = errno;
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) {
    say("cannot write \"" + path + "\": " + std::strerror(written ? errno : write_errno));
    return exit_file;
  }
  return exit_ok;
}

// A Personality file or a text form; nullopt (after its messages) with the exit code in `code`.
std::optional<PersonalityInput> read_input(const std::string& path, int& code) {
  PersonalityInput in = radioprog::read_personality_input(path);
  switch (in.status) {
    case PersonalityInput::Status::ok:
      return in;
    case PersonalityInput::Status::cannot_read:
      say("cannot read \"" + path + "\": " + in.reason);
      code = exit_file;
      return std::nullopt;
    case PersonalityInput::Status::not_a_personality:
      say("\"" + path + "\" " + in.reason);
      code = exit_file;
      return std::nullopt;
    case PersonalityInput::Status::text_problems:
      for (const auto& p : in.problems)
        std::fprintf(stderr, "%s\n", radioprog::problem_line(path, p).c_str());
      code = exit_not_good;
      return std::nullopt;
  }
  code = exit_file;
  return std::nullopt;
}

// Where a text form gives the value that a finding is about.
std::optional<radioprog::TextPlace> place_of(std::string_view text, const Personality& p,
                                             const IntentFinding& f) {
  if (f.record == 0) return radioprog::value_place(text, "options", "", f.field);
  const auto model = radioprog::model_facts(p.model_index());
  const std::string table =
      model && model->modes > 1 ? "channels.mode_" + std::to_string(f.mode) : "channels";
  return radioprog::value_place(text, table, std::to_string(f.channel), f.field);
}

// "crew.toml:38:7: " at the finding's value in a text form, else "crew.pers: ".
std::string finding_prefix(const std::string& path, const std::string* text, const Personality& p,
                           const IntentFinding& f) {
  if (text) {
    if (const auto place = place_of(*text, p, f)) {
      return path + ":" + std::to_string(place->line) + ":" + std::to_string(place->column) + ": ";
    }
  }
  return path + ": ";
}

int run_export(const std::string& personality_path, const std::string& text_path) {
  const auto read = radioprog::read_personality_file(personality_path);
  if (read.status == radioprog::PersonalityFileRead::Status::cannot_open) {
    say("cannot read \"" + personality_path + "\": " + read.message);
    return exit_file;
  }
  if (read.status == radioprog::PersonalityFileRead::Status::wrong_length) {
    say("\"" + personality_path + "\" is " + std::to_string(read.length) +
        " bytes long; a Personality file is 3218 bytes long");
    return exit_file;
  }
  if (!text_path.empty() && same_file(personality_path, text_path)) {
    say("the text file \"" + text_path + "\" is the personality file itself; name another");
    return exit_file;
  }
  return write_text(radioprog::export_text(read.record), text_path);
}

int run_import(const std::string& text_path, const std::string& personality_path) {
  std::string text;
  std::string reason;
  if (!radioprog::read_whole_file(text_path, text, reason)) {
    say("cannot read \"" + text_path + "\": " + reason);
    return exit_file;
  }
  const radioprog::TextImport imported = radioprog::import_text(text);
  if (!imported.ok()) {
    for (const auto& p : imported.problems)
      std::fprintf(stderr, "%s\n", radioprog::problem_line(text_path, p).c_str());
    return exit_not_good;
  }
  // The file is written exactly as the text says; what the radio would do otherwise is told.
  for (const auto& f : radioprog::check_intent(imported.personality)) {
    std::fprintf(stderr, "%swarning: %s\n",
                 finding_prefix(text_path, &text, imported.personality, f).c_str(),
                 f.message.c_str());
  }
  if (same_file(text_path, personality_path)) {
    say("the personality file \"" + personality_path + "\" is the text itself; name another");
    return exit_file;
  }
  const auto saved = radioprog::save_personality_file(personality_path, imported.personality);
  if (!saved.ok()) {
    say(saved.message);
    return exit_file;
  }
  return exit_ok;
}

int run_check(const std::string& path, bool allow_findings) {
  int code = exit_ok;
  const auto in = read_input(path, code);
  if (!in) return code;
  const Personality& p = in->personality;
  const auto problems = radioprog::check_loadable(p);
  for (const auto& line : problems)
    std::printf("%s: %s\n", path.c_str(), line.c_str());
  const auto findings = radioprog::check_intent(p);
  for (const auto& f : findings) {
    std::printf("%s%s%s\n", finding_prefix(path, in->is_text ? &in->text : nullptr, p, f).c_str(),
                allow_findings ? "warning: " : "", f.message.c_str());
  }
  if (!problems.empty()) return exit_not_good;
  if (!findings.empty() && !allow_findings) {
    std::printf("%s: can be loaded, but not as it is written (--allow-findings accepts that)\n",
                path.c_str());
    return exit_not_good;
  }
  std::printf("%s: can be loaded\n", path.c_str());
  return exit_ok;
}

int run_diff(const std::string& a_path, const std::string& b_path, bool loaded) {
  int code = exit_ok;
  const auto a = read_input(a_path, code);
  const auto b = read_input(b_path, code);
  if (!a || !b) return code;
  const auto lines = loaded ? radioprog::loaded_differences(a->personality, b->personality)
                            : radioprog::field_differences(a->personality, b->personality);
  for (const auto& line : lines)
    std::printf("%s\n", line.c_str());
  return lines.empty() ? exit_ok : exit_differ;
}

// A band by its name, or by its code 0-5 (band 5 has no name).
std::optional<std::uint8_t> band_code_of(const std::string& text) {
  if (const auto named = radioprog::band_index_of_name(text)) return named;
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '5')
    return static_cast<std::uint8_t>(text[0] - '0');
  return std::nullopt;
}

// A model by its name, or by its channel count alone ("16"): on the command line a bare number
// is the count, never the model code, so that "2" cannot mean the 128-channel radio.
std::optional<std::uint8_t> model_code_of(const std::string& text) {
  if (const auto named = radioprog::model_index_of_name(text)) return named;
  return radioprog::model_index_of_name(text + " Channel Radio");
}

int run_new(const std::string& model, const std::string& band, const std::string& text_path) {
  const auto model_code = model_code_of(model);
  const auto band_code = band_code_of(band);
  if (!model_code) {
    say("\"" + model +
        "\" is no model (2, 4, 16 or 128 Channel Radio); see perstool new "
        "--help");
    return exit_usage;
  }
  if (!band_code) {
    say("\"" + band +
        "\" is no band (e.g. \"UHF 440 - 470\", or a code 0 to 5); see perstool new --help");
    return exit_usage;
  }
  Personality p;
  p.set_model_index(*model_code);
  p.set_band_index(*band_code);
  return write_text(radioprog::export_text(p), text_path);
}

}  // namespace

int main(int argc, char** argv) {
  const radioprog::ProgramSetup setup;  // first: the standard streams, the console
  CLI::App app("", "perstool");
  radioprog::set_up_command_line(
      app, {"perstool [options] COMMAND ...",
            "Makes, edits, checks and compares radio personalities as text.\n"
            "Commands: export, import, check, diff, new (perstool COMMAND --help for each).",
            exit_codes_text, ""});
  app.require_subcommand(0, 1);

  std::string first;
  std::string second;
  bool loaded = false;
  bool allow_findings = false;
  std::string model;
  std::string band;

  auto* export_cmd = app.add_subcommand("export", "Write the text form of a Personality file.");
  export_cmd->add_option("PERSONALITY", first, "the Personality file (3218 bytes)")
      ->required()
      ->type_name("");
  export_cmd->add_option("TEXT", second, "the text file to write (default: standard output)")
      ->type_name("");

  auto* import_cmd =
      app.add_subcommand("import", "Build a Personality file from a text form (saved atomically).");
  import_cmd->add_option("TEXT", first, "the text form")->required()->type_name("");
  import_cmd->add_option("PERSONALITY", second, "the Personality file to write")
      ->required()
      ->type_name("");

  auto* check_cmd = app.add_subcommand(
      "check",
      "List every value that a radio cannot take, and every one it would not use as written\n"
      "(a frequency off its raster or outside its band, a code or flag that would not reach\n"
      "the radio as written); exit 0 when FILE can be loaded as it is written.");
  check_cmd->add_flag("--allow-findings", allow_findings,
                      "list the values the radio would not use as written as\n"
                      "warnings, and exit 0 for them");
  check_cmd->add_option("FILE", first, "a Personality file or a text form")
      ->required()
      ->type_name("");

  auto* diff_cmd = app.add_subcommand("diff", "One line per field that differs between A and B.");
  diff_cmd->add_flag("--loaded", loaded,
                     "does the radio hold what A says? Compare what a load\n"
                     "puts into the radio and a read brings back, each\n"
                     "frequency as the file says it");
  diff_cmd->add_option("A", first, "a Personality file or a text form")->required()->type_name("");
  diff_cmd->add_option("B", second, "a Personality file or a text form")->required()->type_name("");

  auto* new_cmd = app.add_subcommand("new", "Write a starting text form, every channel empty.");
  new_cmd
      ->add_option("--model", model,
                   "\"2\", \"4\", \"16\" or \"128 Channel Radio\", or the channel count alone")
      ->required()
      ->type_name("M");
  new_cmd->add_option("--band", band, "e.g. \"UHF 440 - 470\", or a code 0-5")
      ->required()
      ->type_name("B");
  new_cmd->add_option("TEXT", second, "the text file to write (default: standard output)")
      ->type_name("");

  // Each command's help starts with its own usage line and what it does.
  for (auto* command : {export_cmd, import_cmd, check_cmd, diff_cmd, new_cmd}) {
    auto formatter = std::make_shared<CLI::Formatter>();
    formatter->column_width(28);
    command->formatter(formatter);
  }

  if (const auto done = radioprog::parse_command_line(app, radioprog::program_arguments(argc, argv),
                                                      std::cout, std::cerr)) {
    return *done;
  }

  if (app.get_subcommands().empty()) {
    say("name a command: export, import, check, diff or new (see perstool --help)");
    return exit_usage;
  }
  if (export_cmd->parsed()) return run_export(first, second);
  if (import_cmd->parsed()) return run_import(first, second);
  if (check_cmd->parsed()) return run_check(first, allow_findings);
  if (diff_cmd->parsed()) return run_diff(first, second, loaded);
  return run_new(model, band, second);
}
