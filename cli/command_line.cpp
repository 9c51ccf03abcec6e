/*
 * Puts one set of conventions on a CLI11 app and turns the outcome of a parse into text and an
 * exit code. set_up_command_line comes first and needs the app already named; it installs the
 * formatter, the flags and the footer, and the program adds its own options. parse_command_line
 * then runs CLI11, which reports help, version and errors alike as exceptions, and maps each to a
 * stream and a code. An empty result means the options' variables are filled and the program goes
 * on.
 */
#include "cli/command_line.hpp"

#include <memory>
#include <utility>

#include "cli/version.hpp"

namespace radioprog {

namespace {

// CLI11's help, with the program's own usage line and description at the top.
class ProgramFormatter : public CLI::Formatter {
 public:
  // Holds copies of both texts: the app keeps the formatter and writes the help later, when the
  // ProgramHelp may be gone.
  ProgramFormatter(std::string usage, std::string description)
      : usage_(std::move(usage)), description_(std::move(description)) {}

  // Left empty because make_usage writes the description under the usage line; the help would
  // otherwise carry a second one.
  std::string make_description(const CLI::App*) const override { return ""; }
  std::string make_usage(const CLI::App*, std::string) const override {
    return "Usage: " + usage_ + "\n" + description_ + "\n";
  }

 private:
  std::string usage_;
  std::string description_;
};

// Quotes each word, so that the limits of one with a blank in it show: a and b c become "a" "b c".
std::string quoted_list(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) {
    if (!text.empty()) text += ' ';
    text += '"' + word + '"';
  }
  return text;
}

// One line for a wrong command line, in the program's words where CLI11's are unclear.
std::string usage_error_line(const CLI::App& app, const CLI::ParseError& error,
                             const std::vector<std::string>& left) {
  // Only leftover arguments are reworded. Other errors, such as a value out of range, keep CLI11's
  // text, which names the option.
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !left.empty()) {
    // The advice about -- helps only a program that takes positional arguments.
    const bool takes_names =
        !app.get_options([](const CLI::Option* o) { return o->get_positional(); }).empty();
    // An unknown option is named ahead of surplus names, even when it stands after them. A lone
    // "-" is not an option, hence the length check.
    for (const auto& argument : left) {
      if (argument.size() > 1 && argument[0] == '-') {
        return "unknown option " + argument +
               (takes_names ? " (to name a file that starts with -, put -- before it)" : "");
      }
    }
    return "unexpected argument " + quoted_list(left);
  }
  return error.what();
}

std::string help_hint(std::string_view program) {
  return "Try '" + std::string(program) + " --help' for more information.\n";
}

}  // namespace

std::string version_text(std::string_view program) {
  std::string text = std::string(program) + " " + project_version;
  if (*build_commit != '\0') text += std::string(" (commit ") + build_commit + ")";
  return text + "\nMIT licence; see LICENSE";
}

void set_up_command_line(CLI::App& app, const ProgramHelp& help) {
  auto formatter = std::make_shared<ProgramFormatter>(help.usage, help.description);
  formatter->column_width(28);
  app.formatter(formatter);
  // The same options on every platform: CLI11 would also take "/name" for an option on
  // Windows, where a name such as "/shop/radio.pers" is a file on the current drive.
  app.allow_windows_style_options(false);
  app.set_help_flag("-h,--help", "show this help and exit");
  // The version text is built now, from the name the app has at this moment.
  app.set_version_flag("--version", version_text(app.get_name()), "show the version and exit");
  app.footer(help_footer(help.exit_codes, help.environment));
}

std::string help_footer(const std::string& exit_codes, const std::string& environment) {
  // The line for a wrong command line goes in its place by number: before 128+n, if given.
  const std::string usage_line =
      "  " + std::to_string(exit_usage) + "  the command line is wrong; nothing was opened\n";
  std::string codes = exit_codes;
  const auto signal_line = codes.find("  128+n");
  // The search text includes the line's leading blanks, so the insertion falls at the start of the
  // 128+n line. Without one, "  0   done\n" is simply followed by the line for 64. Each line given
  // must therefore end in a newline.
  codes.insert(signal_line == std::string::npos ? codes.size() : signal_line, usage_line);
  return "Exit codes:\n" + codes + "\nEnvironment:\n" +
         (environment.empty() ? "  none\n" : environment);
}

std::optional<int> parse_command_line(CLI::App& app, int argc, const char* const argv[],
                                      std::ostream& out, std::ostream& err) {
  // The handlers' order matters: the help and version exceptions derive from ParseError too, and
  // behind its handler they would end as a wrong command line with exit 64.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help() << std::flush;
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All) << std::flush;
    return 0;
  } catch (const CLI::CallForVersion& version) {
    out << version.what() << '\n' << std::flush;
    return 0;
  } catch (const CLI::ParseError& error) {
    err << app.get_name() << ": " << usage_error_line(app, error, app.remaining()) << '\n'
        << help_hint(app.get_name()) << std::flush;
    return exit_usage;
  }
  return std::nullopt;
}

std::optional<int> parse_command_line(CLI::App& app, const std::vector<std::string>& arguments,
                                      std::ostream& out, std::ostream& err) {
  // The pointers refer to the strings in `arguments`, which outlive the call. The closing null is
  // there as in main's argv but is not counted in argc.
  std::vector<const char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const auto& argument : arguments)
    argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  return parse_command_line(app, static_cast<int>(arguments.size()), argv.data(), out, err);
}

std::string usage_reminder(std::string_view program, const ProgramHelp& help) {
  return "Usage: " + help.usage + "\n" + help_hint(program);
}

std::string ignored_arguments_warning(std::string_view program,
                                      const std::vector<std::string>& ignored) {
  // {"b.pers"} gives "argument", two or more give "arguments".
  return std::string(program) + ": ignoring the extra " +
         (ignored.size() == 1 ? "argument " : "arguments ") + quoted_list(ignored);
}

}  // namespace radioprog
