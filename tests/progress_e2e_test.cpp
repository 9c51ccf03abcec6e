// The progress display of writeradio and readradio as a technician sees it: on a terminal, one
// line per phase with its bar and a closing line with the total time; with standard error in a
// file, none of it.
#include <gtest/gtest.h>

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
     {"Waking the radio", "Reading the identification", "Loading", "Checking the load"},
     "Total time: "},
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
  const std::map<std::string, std::string> env{{"RADIO_DRIVE_ROOT", drive.path().string()},
                                               {"RADIO_TRACE", ""},
                                               {"RADIO_COM1", radio.device_path()}};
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

  const ProgramRun on_terminal = testing_support::run_with_terminal_stderr(
      program_path(program), {"radio.pers"}, work.path(), env);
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

  // The same run with standard error in a file: the messages alone, no bar, no total time.
  SimulatedRadio second(options);
  ASSERT_TRUE(second.running()) << second.error();
  std::map<std::string, std::string> second_env = env;
  second_env["RADIO_COM1"] = second.device_path();
  const ProgramRun to_file =
      run_program(program_path(program), {"radio.pers"}, work.path(), second_env);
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

}  // namespace
}  // namespace radioprog
