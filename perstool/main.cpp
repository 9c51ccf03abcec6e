// perstool: makes, edits, checks and compares personalities as text.
//
//   perstool export [--force] PERSONALITY [TEXT]  the text form, on standard output or in TEXT
//   perstool import [--force] TEXT PERSONALITY    builds the Personality file
//   perstool check [--allow-findings] [--allow-out-of-band] FILE
//                                                 can FILE (a Personality file or text) be loaded,
//                                                 and would the radio do what it says?
//   perstool diff [--loaded] A B                  one line per differing field
//   perstool new --model M --band B [--force] [TEXT]
//                                                 a starting text form, every channel empty
//
// Files are saved atomically, and an existing one is replaced only with --force. Only regular
// files are read or written. Exit codes: see the *_codes texts below (also in each command's
// --help and the README).
#include <CLI/CLI.hpp>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/command_line.hpp"
#include "codec/intent_check.hpp"
#include "codec/loadable_check.hpp"
#include "files/personality_file.hpp"
#include "format/bands.hpp"
#include "format/models.hpp"
#include "format/personality.hpp"
#include "system/program_platform.hpp"
#include "text/field_diff.hpp"
#include "text/form_keys.hpp"
#include "text/form_values.hpp"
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

// The exit codes, each command's own; perstool --help lists them all.
constexpr const char* export_codes =
    "  0   done: the text form is written\n"
    "  2   PERSONALITY cannot be read or is not a Personality file (not 3218 bytes, or a text\n"
    "      form), or TEXT cannot be written or exists and --force is not given\n";
constexpr const char* import_codes =
    "  0   done: the Personality file is saved\n"
    "  2   TEXT cannot be read or is a Personality file, or PERSONALITY cannot be written or\n"
    "      exists and --force is not given; nothing is written\n"
    "  3   the text has problems (TEXT:line:column: field: what is wrong), or gives a\n"
    "      frequency no radio can take; nothing is written\n";
constexpr const char* new_codes =
    "  0   done: the text form is written\n"
    "  2   TEXT cannot be written (only a regular file is), or exists and --force is not given\n";
constexpr const char* check_codes =
    "  0   FILE can be loaded as it is written (with --allow-findings: can be loaded)\n"
    "  2   FILE cannot be read, or is not a Personality file (not 3218 bytes)\n"
    "  3   FILE holds values the radio cannot take, a frequency outside its band (unless\n"
    "      --allow-out-of-band), or (without --allow-findings) values it would not use as\n"
    "      written, or the text has problems\n";
constexpr const char* diff_codes =
    "  0   no field differs\n"
    "  1   the two differ (one line per field on standard output)\n"
    "  2   A or B cannot be read, or is not a Personality file (not 3218 bytes)\n"
    "  3   a text has problems (TEXT:line:column: field: what is wrong)\n";
constexpr const char* all_codes =
    "  0   done; check: the personality can be loaded; diff: no field differs\n"
    "  1   diff: the two differ (one line per field on standard output)\n"
    "  2   a file cannot be read or written (only regular files are), is not what the command\n"
    "      takes (a Personality file of 3218 bytes, or a text form), or the file to write\n"
    "      exists and --force is not given\n"
    "  3   the text has problems (TEXT:line:column: field: what is wrong); nothing is written.\n"
    "      import: the text gives a frequency no radio can take. check: the personality\n"
    "      holds values the radio cannot take, a frequency outside its band (unless\n"
    "      --allow-out-of-band), or (without --allow-findings) values it would not use as\n"
    "      written\n";

void say(const std::string& line) {
  std::fprintf(stderr, "perstool: %s\n", line.c_str());
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(radioprog::path_from_utf8(a), radioprog::path_from_utf8(b),
                                     error);
}

// A file name as a command line takes it: in double quotes unless it needs none.
std::string shell_word(const std::string& path) {
  const bool plain = !path.empty() && path.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789._/-") == std::string::npos;
  return plain ? path : "\"" + path + "\"";
}

// `path` with the suffix `from` (when it has it) replaced by `to`: crew.toml -> crew.pers.
std::string renamed(const std::string& path, const std::string& from, const std::string& to) {
  if (path.size() > from.size() && path.ends_with(from))
    return path.substr(0, path.size() - from.size()) + to;
  return path + to;
}

void print_problems(const std::string& path, const std::vector<radioprog::TextProblem>& problems,
                    std::size_t unlisted) {
  for (const auto& p : problems)
    std::fprintf(stderr, "%s\n", radioprog::problem_line(path, p).c_str());
  if (unlisted > 0)
    std::fprintf(stderr, "%s: and %zu more problems, not listed\n", path.c_str(), unlisted);
}

// Why `path` is not to be written by a command, before anything is read or written: it is no
// regular file, or it exists and --force is not given.
std::optional<std::string> output_refusal(const std::string& path, bool force) {
  const auto name = radioprog::path_from_utf8(path);
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(name, error))) return std::nullopt;
  if (const auto kind = radioprog::special_file_kind(name))
    return "cannot write \"" + path + "\": " + radioprog::not_a_regular_file_text(*kind);
  if (!force)
    return "\"" + path + "\" already exists; nothing was written (add --force to replace it)";
  return std::nullopt;
}

// Writes `text` to standard output, or saves it as TEXT.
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
  const auto saved = radioprog::save_text_file(path, text);
  if (!saved.ok()) {
    say(saved.message);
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
      print_problems(path, in.problems, in.unlisted_problems);
      code = exit_not_good;
      return std::nullopt;
  }
  code = exit_file;
  return std::nullopt;
}

// Where a text form gives the value that a finding is about.
std::optional<radioprog::TextPlace> place_of(std::string_view text, const Personality& p,
                                             const IntentFinding& f) {
  namespace form = radioprog::form;
  if (f.record == 0) return radioprog::value_place(text, form::options.name, "", f.field);
  const auto model = radioprog::model_facts(p.model_index());
  const std::string channels(form::channels.name);
  const std::string table =
      model && model->modes > 1 ? channels + "." + form::mode_table_name(f.mode) : channels;
  return radioprog::value_place(text, table, std::to_string(f.channel), f.field);
}

// A frequency as it is typed: its shortest decimal ("4650.125").
std::string typed_frequency(double mhz) {
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, mhz);
  return written.ec == std::errc{} ? std::string(text, written.ptr) : std::to_string(mhz);
}

// True when the value at `place` is a raw form (a quoted hex string), not a number.
bool given_raw(std::string_view text, const radioprog::TextPlace& place) {
  std::size_t at = 0;
  for (std::size_t line = 1; line < place.line && at != std::string_view::npos; ++line) {
    at = text.find('\n', at);
    if (at != std::string_view::npos) ++at;
  }
  if (at == std::string_view::npos) return false;
  at += place.column - 1;
  return at < text.size() && (text[at] == '"' || text[at] == '\'');
}

// Each frequency that the text gives readably and no radio can take ("tx = 4650.125", a typo
// for 465.0125): "tx 4650.125 MHz at line 12, column 6 is outside every band (136 - 174 and
// 403 - 512 MHz); this radio is UHF 440 - 470". A value given in its raw form is taken as it is.
std::vector<std::string> frequencies_no_radio_takes(std::string_view text, const Personality& p) {
  std::vector<std::string> lines;
  const auto model = radioprog::model_facts(p.model_index());
  if (!model) return lines;
  for (int record = 1; record <= model->channel_count; ++record) {
    for (const auto d : {radioprog::Direction::tx, radioprog::Direction::rx}) {
      if (!radioprog::outside_every_band(p, record, d)) continue;
      radioprog::IntentFinding f;
      f.record = record;
      f.mode = (record - 1) / model->channels_per_mode + 1;
      f.channel = (record - 1) % model->channels_per_mode + 1;
      f.field = radioprog::direction_key(d);
      const auto place = place_of(text, p, f);
      if (!place || given_raw(text, *place)) continue;
      const auto c = p.channel(record);
      lines.push_back(f.field + " " +
                      typed_frequency(d == radioprog::Direction::tx ? c.tx_freq() : c.rx_freq()) +
                      " MHz at line " + std::to_string(place->line) + ", column " +
                      std::to_string(place->column) + " is outside every band (" +
                      radioprog::every_band_text() + "); this radio is " +
                      radioprog::band_name(p.band_index()));
    }
  }
  return lines;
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

int run_export(const std::string& personality_path, const std::string& text_path, bool force) {
  radioprog::InputFile file;
  std::string reason;
  if (!radioprog::read_input_file(personality_path, file, reason)) {
    say("cannot read \"" + personality_path + "\": " + reason);
    return exit_file;
  }
  const std::string& bytes = file.bytes;
  // A Personality file is 3218 bytes with a NUL among them, or, without one, bytes that are no
  // text form.
  const bool personality = bytes.size() == radioprog::personality_size &&
                           (radioprog::holds_nul(bytes) || !radioprog::import_text(bytes).ok());
  if (!personality && !bytes.empty() && !radioprog::holds_nul(bytes)) {
    say("\"" + personality_path +
        "\" is a text form, not a Personality file; this makes the Personality file from it: "
        "perstool import " +
        shell_word(personality_path) + " " +
        shell_word(renamed(personality_path, ".toml", ".pers")));
    return exit_file;
  }
  if (!personality) {
    say("\"" + personality_path + "\" is " + (file.longer ? "over " : "") +
        std::to_string(bytes.size() - (file.longer ? 1 : 0)) +
        " bytes long; a Personality file is 3218 bytes long");
    return exit_file;
  }
  if (!text_path.empty()) {
    if (same_file(personality_path, text_path)) {
      say("the text file \"" + text_path + "\" is the personality file itself; name another");
      return exit_file;
    }
    if (const auto refusal = output_refusal(text_path, force)) {
      say(*refusal);
      return exit_file;
    }
  }
  Personality p;
  std::copy(bytes.begin(), bytes.end(), p.bytes().begin());
  return write_text(radioprog::export_text(p), text_path);
}

int run_import(const std::string& text_path, const std::string& personality_path, bool force) {
  radioprog::InputFile file;
  std::string reason;
  if (!radioprog::read_input_file(text_path, file, reason)) {
    say("cannot read \"" + text_path + "\": " + reason);
    return exit_file;
  }
  if (file.bytes.size() == radioprog::personality_size && radioprog::holds_nul(file.bytes)) {
    say("\"" + text_path +
        "\" is a Personality file, not a text form; this writes its text form: perstool export " +
        shell_word(text_path) + " " + shell_word(renamed(text_path, ".pers", ".toml")));
    return exit_file;
  }
  if (same_file(text_path, personality_path)) {
    say("the personality file \"" + personality_path + "\" is the text itself; name another");
    return exit_file;
  }
  if (const auto refusal = output_refusal(personality_path, force)) {
    say(*refusal);
    return exit_file;
  }
  const radioprog::TextImport imported = radioprog::import_text(file.bytes);
  if (!imported.ok()) {
    print_problems(text_path, imported.problems, imported.unlisted_problems);
    return exit_not_good;
  }
  if (const auto typos = frequencies_no_radio_takes(file.bytes, imported.personality);
      !typos.empty()) {
    for (const auto& line : typos)
      std::fprintf(stderr, "%s: %s\n", text_path.c_str(), line.c_str());
    return exit_not_good;
  }
  // The file is written exactly as the text says; what the radio would do otherwise is told.
  for (const auto& f : radioprog::check_intent(imported.personality)) {
    std::fprintf(stderr, "%swarning: %s\n",
                 finding_prefix(text_path, &file.bytes, imported.personality, f).c_str(),
                 f.message.c_str());
  }
  const auto saved = radioprog::save_personality_file(personality_path, imported.personality);
  if (!saved.ok()) {
    say(saved.message);
    return exit_file;
  }
  return exit_ok;
}

// Judged as writeradio judges a load: --allow-findings is a load without --strict, and
// --allow-out-of-band the same option of both.
int run_check(const std::string& path, bool allow_findings, bool allow_out_of_band) {
  int code = exit_ok;
  const auto in = read_input(path, code);
  if (!in) return code;
  const Personality& p = in->personality;
  const auto problems = radioprog::check_loadable(p);
  for (const auto& line : problems)
    std::printf("%s: %s\n", path.c_str(), line.c_str());
  const radioprog::IntentPolicy policy{.strict = !allow_findings,
                                       .allow_out_of_band = allow_out_of_band};
  bool outside = false;
  bool refused = false;
  const auto findings = radioprog::check_intent(p);
  for (const auto& f : findings) {
    const bool refuses = radioprog::refuses_load(f, policy);
    refused = refused || refuses;
    outside = outside || (refuses && f.kind == radioprog::FindingKind::out_of_band);
    std::printf("%s%s%s\n", finding_prefix(path, in->is_text ? &in->text : nullptr, p, f).c_str(),
                refuses ? "" : "warning: ", f.message.c_str());
  }
  if (!problems.empty()) return exit_not_good;
  if (outside) {
    std::printf(
        "%s: cannot be loaded: it would set the radio outside the band it is built for "
        "(--allow-out-of-band accepts that)\n",
        path.c_str());
    return exit_not_good;
  }
  if (refused) {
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

// "VHF 136 - 153, ..., UHF 470 - 512 (spaces and letter case do not count), or a code 0 to 5".
std::string bands_taken() {
  return radioprog::form::band_names_list() +
         " (spaces and letter case do not count), or a code 0 to " +
         std::to_string(radioprog::highest_band_index);
}

// The bands that perstool new takes, for its help: code and name, one line each.
std::string band_table_text() {
  std::string text = "Bands (by name or code; spaces and letter case do not count):\n";
  for (const auto& b : radioprog::band_table) {
    text += "  " + std::to_string(b.band_index) + "  " +
            (b.name != nullptr ? b.name : "(a sixth band, without a name)") + "\n";
  }
  return text;
}

// A band by its name, or by its code (band 5 has no name).
std::optional<std::uint8_t> band_code_of(const std::string& text) {
  if (const auto named = radioprog::band_index_of_name(text)) return named;
  const auto code = radioprog::form::whole_number(text, radioprog::highest_band_index);
  if (code && text.size() == 1) return static_cast<std::uint8_t>(*code);
  return std::nullopt;
}

// A model by its name, or by its channel count alone ("16"): on the command line a bare number
// is the count, never the model code, so that "2" cannot mean the 128-channel radio.
std::optional<std::uint8_t> model_code_of(const std::string& text) {
  if (const auto named = radioprog::model_index_of_name(text)) return named;
  return radioprog::model_index_of_name(text + " Channel Radio");
}

int run_new(const std::string& model, const std::string& band, const std::string& text_path,
            bool force) {
  const auto model_code = model_code_of(model);
  const auto band_code = band_code_of(band);
  if (!model_code) {
    say("\"" + model + "\" is no model (" + radioprog::form::model_names_list() +
        ", or the channel count alone); see perstool new --help");
    return exit_usage;
  }
  if (!band_code) {
    say("\"" + band + "\" is no band (" + bands_taken() + "); see perstool new --help");
    return exit_usage;
  }
  if (!text_path.empty()) {
    if (const auto refusal = output_refusal(text_path, force)) {
      say(*refusal);
      return exit_file;
    }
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
            all_codes, ""});
  app.require_subcommand(0, 1);

  std::string first;
  std::string second;
  bool loaded = false;
  bool allow_findings = false;
  bool allow_out_of_band = false;
  bool force = false;
  std::string model;
  std::string band;
  const char* force_help = "replace the file to write if it exists";

  auto* export_cmd = app.add_subcommand("export", "Write the text form of a Personality file.");
  export_cmd->add_option("PERSONALITY", first, "the Personality file (3218 bytes)")
      ->required()
      ->type_name("");
  export_cmd->add_option("TEXT", second, "the text file to write (default: standard output)")
      ->type_name("");
  export_cmd->add_flag("--force", force, force_help);

  auto* import_cmd =
      app.add_subcommand("import", "Build a Personality file from a text form (saved atomically).");
  import_cmd->add_option("TEXT", first, "the text form")->required()->type_name("");
  import_cmd->add_option("PERSONALITY", second, "the Personality file to write")
      ->required()
      ->type_name("");
  import_cmd->add_flag("--force", force, force_help);

  auto* check_cmd = app.add_subcommand(
      "check",
      "List every value that a radio cannot take, and every one it would not use as written\n"
      "(a frequency off its raster or outside its band, a code or flag that would not reach\n"
      "the radio as written); exit 0 when FILE can be loaded as it is written. Judged as\n"
      "writeradio judges a load: --allow-findings as a load without --strict.");
  check_cmd->add_flag("--allow-findings", allow_findings,
                      "list the values the radio would not use as written as\n"
                      "warnings, and exit 0 for them (a frequency outside the\n"
                      "band still refuses FILE, as writeradio does)");
  check_cmd->add_flag("--allow-out-of-band", allow_out_of_band,
                      "take frequencies outside the radio's band, as\n"
                      "writeradio --allow-out-of-band loads them");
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
  new_cmd->add_option("--band", band, "the band, by its name or its code (see Bands below)")
      ->required()
      ->type_name("B");
  new_cmd->add_option("TEXT", second, "the text file to write (default: standard output)")
      ->type_name("");
  new_cmd->add_flag("--force", force, force_help);

  // Each command's help starts with its own usage line and what it does, and ends with its own
  // exit codes.
  const std::pair<CLI::App*, std::string> commands[] = {
      {export_cmd, export_codes}, {import_cmd, import_codes}, {check_cmd, check_codes},
      {diff_cmd, diff_codes},     {new_cmd, new_codes},
  };
  for (const auto& [command, codes] : commands) {
    auto formatter = std::make_shared<CLI::Formatter>();
    formatter->column_width(28);
    command->formatter(formatter);
    command->footer(radioprog::help_footer(codes, ""));
  }
  new_cmd->footer(band_table_text() + "\n" + radioprog::help_footer(new_codes, ""));

  if (const auto done = radioprog::parse_command_line(app, radioprog::program_arguments(argc, argv),
                                                      std::cout, std::cerr)) {
    return *done;
  }

  if (app.get_subcommands().empty()) {
    say("name a command: export, import, check, diff or new (see perstool --help)");
    return exit_usage;
  }
  if (export_cmd->parsed()) return run_export(first, second, force);
  if (import_cmd->parsed()) return run_import(first, second, force);
  if (check_cmd->parsed()) return run_check(first, allow_findings, allow_out_of_band);
  if (diff_cmd->parsed()) return run_diff(first, second, loaded);
  return run_new(model, band, second, force);
}
