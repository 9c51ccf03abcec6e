// What the command lines of all the programs share, on top of CLI11: -h/--help and --version
// on standard output with exit 0, and a wrong command line as one line and a hint on standard
// error with exit 64, each before the program opens anything.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace radioprog {

// The command line is wrong (EX_USAGE of sysexits.h). Nothing was opened or sent.
inline constexpr int exit_usage = 64;

// "printpers 1.0.0 (commit 1a2b3c4)", or "printpers 1.0.0" for a build outside git, and on a
// second line the licence: "MIT licence; see LICENSE".
std::string version_text(std::string_view program);

// The parts of a program's help that CLI11 does not write from the options.
struct ProgramHelp {
  std::string usage;        // "printpers [options] [--] FILE [REPORT]"
  std::string description;  // what the program does, a few lines
  std::string exit_codes;   // one line each, "  0   printed"; the line for 64 is added
  std::string environment;  // one line each, or empty when the program reads none
};

// Gives `app` the shared conventions: the usage line, -h/--help, --version, and the help's
// closing sections (exit codes, environment).
void set_up_command_line(CLI::App& app, const ProgramHelp& help);

// The help's closing sections: the exit codes (the line for 64 added in its place) and the
// environment. set_up_command_line gives them to the program; a command of its own (perstool
// export) takes those of its own exit codes.
std::string help_footer(const std::string& exit_codes, const std::string& environment);

// Parses the command line. When the run ends here, writes what there is to say and returns
// the exit code: the help or the version on `out` (0), or a wrong command line in one line and
// a hint to --help on `err` (exit_usage). Nothing when the program goes on.
std::optional<int> parse_command_line(CLI::App& app, int argc, const char* const argv[],
                                      std::ostream& out, std::ostream& err);

// The same for the command line as UTF-8 text, program name first (program_arguments).
std::optional<int> parse_command_line(CLI::App& app, const std::vector<std::string>& arguments,
                                      std::ostream& out, std::ostream& err);

// The usage line and the hint to --help, as a wrong command line ends, for a run that ends for
// want of an argument: "Usage: <usage>\nTry '<program> --help' for more information.\n".
std::string usage_reminder(std::string_view program, const ProgramHelp& help);

// The warning for arguments a program accepts and ignores:
// `printpers: ignoring the extra arguments "a" "b"`.
std::string ignored_arguments_warning(std::string_view program,
                                      const std::vector<std::string>& ignored);

}  // namespace radioprog
