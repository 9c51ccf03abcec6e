// The progress display of writeradio and readradio as a technician sees it: on a terminal, one
// line per phase with its bar and a closing line with the total time; with standard error in a
// file, none of it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "format/personality.hpp"
#include "radiosim/simulated_radio.hpp"
#include "tests/program_run.hpp"
#include "tests/terminal_run.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;
using testing_support::program_path;
using testing_support::ProgramRun;
using testing_support::run_program;
using testing_support::TempDir;
using testing_support::write_file;

// The lines the terminal shows in the end: each "\r" rewrites its line, so what stays is the
// text after the last "\r" of each line; trailing spaces (which clear longer texts) dropped.
// The terminal sends each line end as "\r\n".
std::vector<std::string> screen_lines(std::string terminal) {
  for (std::size_t at = terminal.find("\r\n"); at != std::string::npos;
       at = terminal.find("\r\n", at))
    terminal.erase(at, 1);
  std::vector<std::string> lines;
  std::string line;
  for (const char c : terminal) {
    if (c == '\r') {
      line.clear();
    } else if (c == '\n') {
      while (!line.empty() && line.back() == ' ')
        line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string shown(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines)
    text += l + "\n";
  return text;
}

const std::string full_bar = "[########################] 100%";

struct ProgressCase {
  const char* name;
  const char* program;
  RadioFaults faults;
  int status;
  // The phases whose lines the terminal shows at the end, each with a full bar (an answer
  // completes the wake-up, and so does its last attempt); the closing line comes last.
  std::vector<std::string> phases;
  std::string last_line_start;
  std::vector<std::string> args = {"radio.pers"};
};

void PrintTo(const ProgressCase& c, std::ostream* os) {
  *os << c.name;
}

const ProgressCase cases[] = {
    {"ReadOnATerminal",
     "readradio",
     {},
     0,
     {"Waking the radio", "Reading the radio"},
     "Total time: "},
    {"LoadOnATerminal",
     "writeradio",
     {},
     0,
     {"Waking the radio", "Reading the radio", "Reading the identification", "Loading",
      "Checking the load"},
     "Total time: "},
    // The backup read comes first; the last line says where the backup went.
    {"LoadWithABackupOnATerminal",
     "writeradio",
     {},
     0,
     {"Waking the radio", "Reading the radio", "Reading the identification", "Loading",
      "Checking the load"},
     "What the radio held before the load is saved in before.pers.",
     {"--backup", "before.pers", "radio.pers"}},
    // The failure's message starts a line of its own, after the wake-up's three attempts.
    {"SilentRadioOnATerminal",
     "readradio",
     RadioFaults{.silent = true},
     2,
     {"Waking the radio"},
     "readradio: "},
};

class ProgressOnATerminal : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressOnATerminal, ShowsEachPhaseWithItsBarThenTheLastLine) {
  const ProgressCase& c = GetParam();
  SimulatedRadioOptions options;
  options.faults = c.faults;
  SimulatedRadio radio(options);
  ASSERT_TRUE(radio.running()) << radio.error();
  TempDir work;
  TempDir drive;
  TempDir backups;
  const std::map<std::string, std::string> env{{"RADIO_DRIVE_ROOT", drive.path().string()},
                                               {"RADIO_TRACE", ""},
                                               {"RADIO_COM1", radio.device_path()},
                                               {"RADIO_BACKUP_DIR", backups.path().string()}};
  const std::string program = c.program;
  if (program == "writeradio") {
    Personality p;
    p.set_model_index(1);
    p.set_band_index(1);
    for (int n = 1; n <= 16; ++n) {
      p.channel(n).set_tx_freq(151.0 + 0.025 * n);
      p.channel(n).set_rx_freq(151.0 + 0.025 * n);
    }
    write_file(work.path() / "radio.pers",
               std::string(reinterpret_cast<const char*>(p.bytes().data()), p.bytes().size()));
  }

  const ProgramRun on_terminal =
      testing_support::run_with_terminal_stderr(program_path(program), c.args, work.path(), env);
  ASSERT_FALSE(on_terminal.timed_out);
  EXPECT_EQ(on_terminal.status, c.status) << on_terminal.err;
  const std::vector<std::string> lines = screen_lines(on_terminal.err);
  ASSERT_GE(lines.size(), c.phases.size() + 1) << shown(lines);
  for (std::size_t k = 0; k < c.phases.size(); ++k) {
    EXPECT_EQ(lines[k].rfind(c.phases[k] + " ", 0), 0u) << "line " << k << ":\n" << shown(lines);
    EXPECT_NE(lines[k].find(full_bar), std::string::npos) << "a full bar:\n" << shown(lines);
  }
  EXPECT_EQ(lines.back().rfind(c.last_line_start, 0), 0u) << shown(lines);
  // Every step of a phase rewrote its own line: the terminal received a bar with a time left.
  EXPECT_NE(on_terminal.err.find(" s left"), std::string::npos) << on_terminal.err;

  // The same run with standard error in a file: the messages alone, no bar, no total time (and
  // for the read and the backup a new file, so that there is nothing to keep, and to say so).
  if (program == "readradio") fs::remove(work.path() / "radio.pers");
  fs::remove(work.path() / "before.pers");
  SimulatedRadio second(options);
  ASSERT_TRUE(second.running()) << second.error();
  std::map<std::string, std::string> second_env = env;
  second_env["RADIO_COM1"] = second.device_path();
  const ProgramRun to_file = run_program(program_path(program), c.args, work.path(), second_env);
  EXPECT_EQ(to_file.status, c.status) << to_file.err;
  EXPECT_EQ(to_file.err.find('['), std::string::npos) << to_file.err;
  EXPECT_EQ(to_file.err.find("Total time"), std::string::npos) << to_file.err;
  EXPECT_EQ(to_file.err.find('\r'), std::string::npos) << to_file.err;
  if (c.status == 0) {
    EXPECT_EQ(to_file.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, ProgressOnATerminal, ::testing::ValuesIn(cases),
                         [](const auto& row) { return std::string(row.param.name); });

// Every text the terminal received between two carriage returns or line ends.
std::vector<std::string> written_segments(const std::string& terminal) {
  std::vector<std::string> segments;
  std::string segment;
  for (const char c : terminal) {
    if (c == '\r' || c == '\n') {
      if (!segment.empty()) segments.push_back(segment);
      segment.clear();
    } else {
      segment += c;
    }
  }
  if (!segment.empty()) segments.push_back(segment);
  return segments;
}

std::string loadable_file() {
  Personality p;
  p.set_model_index(1);
  p.set_band_index(1);
  for (int n = 1; n <= 16; ++n) {
    p.channel(n).set_tx_freq(151.0 + 0.025 * n);
    p.channel(n).set_rx_freq(151.0 + 0.025 * n);
  }
  return std::string(reinterpret_cast<const char*>(p.bytes().data()), p.bytes().size());
}

// A terminal 50 columns wide: no line of the display wraps, and the time left on each line is
// the rest of the whole job (the load's first line counts the check after it too).
TEST(ProgressOnANarrowTerminal, EveryLineFitsAndTheTimeLeftIsTheWholeJobs) {
  SimulatedRadio radio;
  ASSERT_TRUE(radio.running()) << radio.error();
  TempDir work;
  TempDir drive;
  write_file(work.path() / "radio.pers", loadable_file());
  const ProgramRun run = testing_support::run_with_terminal_stderr(
      program_path("writeradio"), {"--backup", "before.pers", "radio.pers"}, work.path(),
      {{"RADIO_DRIVE_ROOT", drive.path().string()},
       {"RADIO_TRACE", ""},
       {"RADIO_COM1", radio.device_path()}},
      std::chrono::seconds(60), 50);
  ASSERT_FALSE(run.timed_out);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> loading;
  for (const std::string& segment : written_segments(run.err)) {
    const bool progress = segment.find('%') != std::string::npos;
    if (progress) {
      EXPECT_LT(segment.size(), 50u) << "wraps at 50 columns: \"" << segment << "\"";
    }
    if (progress && segment.rfind("Loading", 0) == 0) loading.push_back(segment);
  }
  ASSERT_FALSE(loading.empty()) << run.err;
  // 1152 characters of the load and 1024 of the check at 120 a second: 19 s.
  EXPECT_EQ(loading.front().substr(loading.front().find_last_not_of(' ') - 8, 9), "19 s left")
      << loading.front();
}

// What readradio says at the end on a terminal: the model and band it found.
TEST(ReadradioOnATerminal, SaysWhichModelAndBandItFound) {
  SimulatedRadioOptions options;
  options.channels = 4;
  options.band_index = 3;
  SimulatedRadio radio(options);
  ASSERT_TRUE(radio.running()) << radio.error();
  TempDir work;
  TempDir drive;
  const ProgramRun run = testing_support::run_with_terminal_stderr(
      program_path("readradio"), {"radio.pers"}, work.path(),
      {{"RADIO_DRIVE_ROOT", drive.path().string()},
       {"RADIO_TRACE", ""},
       {"RADIO_COM1", radio.device_path()}});
  ASSERT_FALSE(run.timed_out);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = screen_lines(run.err);
  ASSERT_GE(lines.size(), 2u) << shown(lines);
  EXPECT_EQ(lines[lines.size() - 2], "Read the radio on COM1 (" + radio.device_path() +
                                         ") into radio.pers: a 4-channel radio, UHF 440 - 470.")
      << shown(lines);
}

// Standard output and standard error on the same terminal: the message for a file that cannot
// be written ends its line before the reason starts its own.
TEST(ReadradioOnATerminal, TheStandardOutputMessageAndTheReasonDoNotRunTogether) {
  SimulatedRadio radio;
  ASSERT_TRUE(radio.running()) << radio.error();
  TempDir work;
  TempDir drive;
  const ProgramRun run = testing_support::run_on_terminal(
      program_path("readradio"), {"no/such/folder/radio.pers"}, work.path(),
      {{"RADIO_DRIVE_ROOT", drive.path().string()},
       {"RADIO_TRACE", ""},
       {"RADIO_COM1", radio.device_path()}});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 1) << run.out;
  const std::vector<std::string> lines = screen_lines(run.out);
  ASSERT_EQ(lines.size(), 2u) << shown(lines);
  EXPECT_EQ(lines[0], " file could not be opened, input filename to write radio data.");
  EXPECT_EQ(lines[1].rfind("readradio: cannot write no/such/folder/radio.pers: ", 0), 0u)
      << shown(lines);
}

}  // namespace
}  // namespace radioprog
