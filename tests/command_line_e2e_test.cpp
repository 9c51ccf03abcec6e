// The command-line conventions of every program, run from build/bin: -h/--help and --version on
// standard output with exit 0 and nothing opened (no file made or changed, the radio neither
// opened nor sent anything), an unknown option exit 64, "--" before a file named "-x.pers",
// and the command lines that shops' scripts use.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/version.hpp"
#include "format/personality.hpp"
#include "radiosim/simulated_radio.hpp"
#include "tests/program_run.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;
using testing_support::program_path;
using testing_support::ProgramRun;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::TempDir;
using testing_support::write_file;

// A 16-channel personality that a radio can take.
std::string loadable_personality() {
  Personality p;
  p.set_model_index(1);
  p.set_band_index(1);
  for (int n = 1; n <= 16; ++n) {
    p.channel(n).set_tx_freq(151.0 + 0.025 * n);
    p.channel(n).set_rx_freq(151.0 + 0.025 * n);
  }
  return std::string(reinterpret_cast<const char*>(p.bytes().data()), p.bytes().size());
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What a row expects of its run.
enum class Expect {
  help,         // exit 0, the help on standard output, nothing opened
  version,      // exit 0, the version and licence lines on standard output, nothing opened
  usage_error,  // exit 64, one line and a hint on standard error, nothing opened
  printed,      // printpers: exit 0, the report of `file` on standard output
  report_file,  // printpers: exit 0, the report in REPORT
  loaded,       // writeradio: exit 0, `file` stamped, the radio loaded
  saved,        // readradio: exit 0, `file` written from the radio
  exported,     // perstool: exit 0, a text form on standard output
};

struct Row {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  Expect expect;
  std::string file = "a.pers";  // the Personality file the row names (made before the run)
  // Arguments after the usual ones that are ignored: a warning names them, and nothing by their
  // names is made.
  std::vector<std::string> ignored = {};
};

void PrintTo(const Row& r, std::ostream* os) {
  *os << r.name;
}

const Row rows[] = {
    // -h, --help: before anything else, also with a file named.
    {"WriteradioHelp", "writeradio", {"--help"}, Expect::help},
    {"WriteradioShortHelpWithAFile", "writeradio", {"-h", "a.pers"}, Expect::help},
    {"WriteradioHelpAfterAFile", "writeradio", {"a.pers", "--help"}, Expect::help},
    {"ReadradioHelp", "readradio", {"--help"}, Expect::help},
    {"ReadradioHelpWithAFile", "readradio", {"--help", "out.pers"}, Expect::help},
    {"ReadradioShortHelp", "readradio", {"-h"}, Expect::help},
    {"PrintpersHelp", "printpers", {"--help"}, Expect::help},
    {"PrintpersShortHelpWithFiles", "printpers", {"-h", "a.pers", "report.txt"}, Expect::help},
    {"RadiosimHelp", "radiosim", {"--help"}, Expect::help},
    {"RadiosimShortHelpWithAnImage", "radiosim", {"-h", "--image", "radio.img"}, Expect::help},
    {"PerstoolHelp", "perstool", {"--help"}, Expect::help},
    {"PerstoolShortHelp", "perstool", {"-h"}, Expect::help},
    // --version
    {"WriteradioVersion", "writeradio", {"--version", "a.pers"}, Expect::version},
    {"ReadradioVersion", "readradio", {"--version", "out.pers"}, Expect::version},
    {"PrintpersVersion", "printpers", {"--version", "a.pers", "report.txt"}, Expect::version},
    {"RadiosimVersion", "radiosim", {"--version"}, Expect::version},
    {"PerstoolVersion", "perstool", {"--version"}, Expect::version},
    {"RadiologVersion", "radiolog", {"--version"}, Expect::version},
    // An unknown option, before or after a file name.
    {"WriteradioUnknownOption", "writeradio", {"--frobnicate", "a.pers"}, Expect::usage_error},
    {"WriteradioUnknownOptionAfterTheFile", "writeradio", {"a.pers", "-x"}, Expect::usage_error},
    {"ReadradioUnknownOption", "readradio", {"--frobnicate", "out.pers"}, Expect::usage_error},
    {"PrintpersUnknownOption", "printpers", {"--frobnicate", "a.pers"}, Expect::usage_error},
    {"PrintpersFileNameLikeAnOption", "printpers", {"-x.pers"}, Expect::usage_error, "-x.pers"},
    {"RadiosimUnknownOption", "radiosim", {"--frobnicate"}, Expect::usage_error},
    {"PerstoolUnknownOption", "perstool", {"--frobnicate"}, Expect::usage_error},
    // "--" ends the options.
    {"WriteradioDoubleDash", "writeradio", {"--", "-x.pers"}, Expect::loaded, "-x.pers"},
    {"ReadradioDoubleDash", "readradio", {"--", "-x.pers"}, Expect::saved, "-x.pers"},
    {"PrintpersDoubleDash", "printpers", {"--", "-x.pers"}, Expect::printed, "-x.pers"},
    {"PerstoolDoubleDash", "perstool", {"export", "--", "-x.pers"}, Expect::exported, "-x.pers"},
    // The command lines that shops' scripts use, exactly as before; further arguments are ignored
    // with a warning.
    {"WriteradioFile", "writeradio", {"a.pers"}, Expect::loaded, "a.pers", {}},
    {"WriteradioExtraFile",
     "writeradio",
     {"a.pers", "b.pers"},
     Expect::loaded,
     "a.pers",
     {"b.pers"}},
    {"ReadradioFile", "readradio", {"out.pers"}, Expect::saved, "out.pers", {}},
    {"ReadradioSecondArgument",
     "readradio",
     {"out.pers", "ignored.pers"},
     Expect::saved,
     "out.pers",
     {"ignored.pers"}},
    {"ReadradioFurtherArguments",
     "readradio",
     {"out.pers", "b", "c"},
     Expect::saved,
     "out.pers",
     {"b", "c"}},
    {"PrintpersFile", "printpers", {"a.pers"}, Expect::printed, "a.pers", {}},
    {"PrintpersFileAndReport",
     "printpers",
     {"a.pers", "report.txt"},
     Expect::report_file,
     "a.pers",
     {}},
    {"PrintpersFurtherArguments",
     "printpers",
     {"a.pers", "report.txt", "x", "y"},
     Expect::report_file,
     "a.pers",
     {"x", "y"}},
    {"PerstoolExport", "perstool", {"export", "a.pers"}, Expect::exported},
};

std::set<std::string> entries_of(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

class ProgramCommandLine : public ::testing::TestWithParam<Row> {};

TEST_P(ProgramCommandLine, BehavesAsTheRowSays) {
  const Row& row = GetParam();
  const std::string program = row.program;

  SimulatedRadio radio;
  ASSERT_TRUE(radio.running()) << radio.error();
  TempDir work;
  TempDir drive;
  TempDir backups;
  const fs::path trace = drive.path() / "trace.txt";
  const std::string personality = loadable_personality();
  const bool file_exists_before = row.expect != Expect::saved;
  if (file_exists_before) write_file(work.path() / row.file, personality);
  const std::set<std::string> before = entries_of(work.path());

  const ProgramRun run = run_program(program_path(program), row.args, work.path(),
                                     {{"RADIO_COM1", radio.device_path()},
                                      {"RADIO_TRACE", trace.string()},
                                      {"RADIO_DRIVE_ROOT", drive.path().string()},
                                      {"RADIO_BACKUP_DIR", backups.path().string()}},
                                     std::chrono::seconds(60));
  ASSERT_FALSE(run.timed_out);
  const std::string seen = "\n--- stdout:\n" + run.out + "\n--- stderr:\n" + run.err;

  const auto expect_nothing_opened = [&] {
    EXPECT_EQ(entries_of(work.path()), before) << "no file made or removed";
    if (file_exists_before) {
      EXPECT_TRUE(read_file(work.path() / row.file) == personality) << "the file is unchanged";
    }
    EXPECT_FALSE(fs::exists(trace)) << "the port was not opened";
    EXPECT_FALSE(radio.wait_until(
        [](const RadioCounters& c) { return c.characters_received > 0 || c.hang_ups > 0; },
        std::chrono::milliseconds(300)))
        << "the radio's port was neither opened nor sent anything";
  };

  switch (row.expect) {
    case Expect::help:
      EXPECT_EQ(run.status, 0) << seen;
      EXPECT_EQ(run.out.rfind("Usage: " + program, 0), 0u) << seen;
      for (const char* part : {"--help", "--version", "Exit codes", "Environment"}) {
        EXPECT_TRUE(has(run.out, part)) << part << seen;
      }
      EXPECT_EQ(run.err, "");
      expect_nothing_opened();
      break;
    case Expect::version: {
      EXPECT_EQ(run.status, 0) << seen;
      std::string line = program + " " + project_version;
      if (*build_commit != '\0') line += std::string(" (commit ") + build_commit + ")";
      EXPECT_EQ(run.out, line + "\nMIT licence; see LICENSE\n") << seen;
      EXPECT_EQ(run.err, "");
      expect_nothing_opened();
      break;
    }
    case Expect::usage_error: {
      EXPECT_EQ(run.status, 64) << seen;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err.rfind(program + ": ", 0), 0u) << seen;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2)
          << "one line and a hint" << seen;
      EXPECT_TRUE(has(run.err.substr(run.err.find('\n')), "--help")) << seen;
      expect_nothing_opened();
      break;
    }
    case Expect::printed:
      EXPECT_EQ(run.status, 0) << seen;
      EXPECT_EQ(run.out.rfind("\nPersonality: " + row.file, 0), 0u) << seen;
      EXPECT_EQ(run.out.back(), '\f') << seen;
      break;
    case Expect::report_file:
      EXPECT_EQ(run.status, 0) << seen;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(read_file(work.path() / "report.txt").rfind("\nPersonality: " + row.file, 0), 0u);
      break;
    case Expect::loaded: {
      EXPECT_EQ(run.status, 0) << seen;
      ASSERT_TRUE(radio.wait_until([](const RadioCounters& c) { return c.uploads_completed == 1; }))
          << seen;
      EXPECT_FALSE(read_file(work.path() / row.file) == personality) << "the file is stamped";
      break;
    }
    case Expect::saved:
      EXPECT_EQ(run.status, 0) << seen;
      EXPECT_EQ(read_file(work.path() / row.file).size(), personality_size) << seen;
      break;
    case Expect::exported:
      EXPECT_EQ(run.status, 0) << seen;
      EXPECT_NE(run.out, "") << seen;
      break;
  }

  for (const auto& name : row.ignored) {
    EXPECT_FALSE(fs::exists(work.path() / name)) << name << " is ignored";
  }
  // The warning about ignored arguments comes with the shared command line.
  if (!row.ignored.empty()) {
    EXPECT_TRUE(has(run.err, program + ": ignoring the extra argument")) << seen;
    for (const auto& name : row.ignored)
      EXPECT_TRUE(has(run.err, "\"" + name + "\"")) << seen;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ProgramCommandLine, ::testing::ValuesIn(rows),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace radioprog
