/*
 * Checks the shared command line through a small program, Demo, set up by set_up_command_line as
 * the real ones are. Most tests go through parse, which runs one command line on a new Demo and
 * hands back the exit code, both streams and the first file name. They cover runs that end in the
 * parse, with 0 for help or version and 64 for an error, and runs that go on, which must print
 * nothing. The test of arguments as text drives a Demo itself, since it needs the other overload
 * and the second name.
 */
#include "cli/command_line.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/version.hpp"

namespace radioprog {
namespace {

// A program with what the real ones have: a file, an optional second one, an option with a
// checked value and a flag.
struct Demo {
  // The name is given here because set_up_command_line reads it for the version text.
  CLI::App app{"", "demo"};
  // CLI11 writes the parsed values straight into these members, so a Demo has to live until its
  // results are read.
  std::string file;
  std::string second;
  int count = 0;
  bool quiet = false;
  Demo() {
    set_up_command_line(app, {"demo [options] [--] FILE [SECOND]", "Does nothing, well.",
                              "  0   done\n", "  DEMO_HOME  where it lives\n"});
    // Neither name is required, so a case such as {"--count", "12"} fails for its value and not
    // for a missing file.
    app.add_option("FILE", file, "the file")->type_name("");
    app.add_option("SECOND", second, "the other file")->type_name("");
    // The range makes 12 a wrong value, and the type name gives the "--count N" looked for in the
    // help.
    app.add_option("--count", count, "how many")->type_name("N")->check(CLI::Range(1, 9));
    app.add_flag("--quiet", quiet, "say less");
  }
};

// Copies of the results, since the Demo they come from ends with parse. No exit code means the
// program would go on.
struct Parsed {
  std::optional<int> exit_code;
  std::string out, err;
  std::string file;
};

// `args` leaves out the program's name; "demo" is put in front, where CLI11 expects it.
Parsed parse(const std::vector<std::string>& args) {
  Demo demo;
  std::vector<const char*> argv{"demo"};
  for (const auto& a : args)
    argv.push_back(a.c_str());
  std::ostringstream out, err;
  Parsed p;
  p.exit_code = parse_command_line(demo.app, static_cast<int>(argv.size()), argv.data(), out, err);
  p.out = out.str();
  p.err = err.str();
  p.file = demo.file;
  return p;
}

TEST(CommandLine, HelpAndVersionOnStandardOutputWithExitZero) {
  // Help wins wherever it stands: after a file name, and even beside an unknown option, which
  // alone would give 64.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"a.pers", "--help"}, {"--help", "--frobnicate"}}) {
    const Parsed p = parse(args);
    ASSERT_EQ(p.exit_code, 0) << args[0];
    EXPECT_EQ(p.err, "");
    // rfind from position 0 can match only at the start, so this tests that the help begins with
    // the usage line and the description.
    EXPECT_EQ(p.out.rfind("Usage: demo [options] [--] FILE [SECOND]\nDoes nothing, well.\n", 0), 0u)
        << p.out;
    // The line for 64 directly after the one for 0 shows help_footer appending it when there is no
    // 128+n line.
    for (const char* part : {"--count N", "how many", "--quiet", "--version", "-h,--help",
                             "Exit codes:\n  0   done\n  64  the command line is wrong",
                             "Environment:\n  DEMO_HOME  where it lives\n"}) {
      EXPECT_NE(p.out.find(part), std::string::npos) << part << " in\n" << p.out;
    }
  }
  const Parsed v = parse({"--version", "a.pers"});
  EXPECT_EQ(v.exit_code, 0);
  EXPECT_EQ(v.out, version_text("demo") + "\n");
  EXPECT_EQ(v.err, "");
}

TEST(CommandLine, VersionNamesTheProjectsVersionTheCommitAndTheLicence) {
  // Built from the same constants as the real text, so the test holds with or without a commit.
  // The last check catches an empty version, which this comparison would let through.
  const std::string expected =
      std::string("demo ") + project_version +
      (*build_commit ? std::string(" (commit ") + build_commit + ")" : "") +
      "\nMIT licence; see LICENSE";
  EXPECT_EQ(version_text("demo"), expected);
  EXPECT_STRNE(project_version, "");
}

TEST(CommandLine, WrongCommandLineIsOneLineAndAHintWithExit64) {
  const std::string hint = "\nTry 'demo --help' for more information.\n";
  // An expected text that ends in a blank is only a beginning, for messages whose rest is CLI11's
  // own wording. The others are compared whole.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--frobnicate"},
       "demo: unknown option --frobnicate (to name a file that starts with -, put -- before it)"},
      {{"-x.pers"},
       "demo: unknown option -x.pers (to name a file that starts with -, put -- before it)"},
      {{"a", "b", "-q"},
       "demo: unknown option -q (to name a file that starts with -, put -- before it)"},
      {{"a", "b", "c"}, "demo: unexpected argument \"c\""},
      // CLI11's own words, which name the option.
      {{"--count"}, "demo: --count: "},
      {{"--count", "12"}, "demo: --count: "},
      {{"--quiet=maybe"}, "demo: "},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_EQ(p.exit_code, exit_usage) << c.args[0];
    EXPECT_EQ(p.out, "") << c.args[0];
    if (c.err.back() == ' ') {
      EXPECT_EQ(p.err.rfind(c.err, 0), 0u) << p.err;
      // The hint opens with a newline. If the first newline of the output is the hint's, the
      // message before it is one line.
      EXPECT_EQ(p.err.find('\n'), p.err.size() - hint.size())
          << "one line, then the hint: " << p.err;
      EXPECT_EQ(p.err.substr(p.err.size() - hint.size()), hint);
    } else {
      EXPECT_EQ(p.err, c.err + hint) << c.args[0];
    }
  }
}

TEST(CommandLine, DoubleDashEndsTheOptions) {
  // After -- even "--help" is a file name. A lone "-" is one without it.
  for (const auto& [args, file] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--", "-x.pers"}, "-x.pers"},
           {{"--quiet", "--", "--help"}, "--help"},
           {{"-"}, "-"},
           {{"plain.pers"}, "plain.pers"}}) {
    const Parsed p = parse(args);
    EXPECT_EQ(p.exit_code, std::nullopt) << file << ": " << p.err;
    EXPECT_EQ(p.file, file);
    EXPECT_EQ(p.out + p.err, "");
  }
}

// The command line as program_arguments gives it (UTF-8, program name first); a name that
// begins with a slash is a file on every platform, never a Windows-style "/option".
TEST(CommandLine, ArgumentsAsTextAndNamesBeginningWithASlash) {
  // "/quiet" and "/count" share their names with Demo's options, so reading a slash as an option
  // mark would show here. The last name checks that bytes outside ASCII arrive unchanged, with an
  // option after them still recognised.
  for (const auto& [args, file, second] :
       std::vector<std::tuple<std::vector<std::string>, std::string, std::string>>{
           {{"demo", "/shop/radio.pers"}, "/shop/radio.pers", ""},
           {{"demo", "/quiet", "/count"}, "/quiet", "/count"},
           {{"demo", "\xD1\x80\xD0\xB0.pers", "--quiet"}, "\xD1\x80\xD0\xB0.pers", ""}}) {
    Demo demo;
    std::ostringstream out, err;
    EXPECT_EQ(parse_command_line(demo.app, args, out, err), std::nullopt) << err.str();
    EXPECT_EQ(demo.file, file);
    EXPECT_EQ(demo.second, second);
    EXPECT_EQ(out.str() + err.str(), "");
  }
}

// One argument takes the singular and two the plural; "b c" stays one quoted word.
TEST(CommandLine, IgnoredArgumentsWarning) {
  EXPECT_EQ(ignored_arguments_warning("readradio", {"b.pers"}),
            "readradio: ignoring the extra argument \"b.pers\"");
  EXPECT_EQ(ignored_arguments_warning("printpers", {"a", "b c"}),
            "printpers: ignoring the extra arguments \"a\" \"b c\"");
}

}  // namespace
}  // namespace radioprog
