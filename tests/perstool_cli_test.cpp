// perstool end to end: the real program from build/bin, its exit codes and messages, nothing
// written on an error, check on every refusal of the load check, and diff --loaded on a file
// against what readradio read back after writeradio loaded it into the simulated radio.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

const fs::path examples_dir = RADIOPROG_EXAMPLES_DIR;

ProgramRun perstool(const std::vector<std::string>& args, const fs::path& work_dir) {
  return run_program(program_path("perstool"), args, work_dir);
}

std::string bytes_of(const Personality& p) {
  return std::string(p.bytes().begin(), p.bytes().end());
}

int line_count(const std::string& s) {
  int n = 0;
  for (const char c : s)
    n += c == '\n';
  return n;
}

TEST(PerstoolCli, CommandLine) {
  TempDir work;
  const ProgramRun help = perstool({"--help"}, work.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Exit codes:"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("64"), std::string::npos);
  const ProgramRun version = perstool({"--version"}, work.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("perstool"), std::string::npos);

  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case usage_errors[] = {
      {"unknown option", {"--colour"}},
      {"unknown option of a command", {"export", "--colour", "x.pers"}},
      {"no command", {}},
      {"unknown command", {"edit", "x.pers"}},
      {"missing argument", {"import", "x.toml"}},
      {"too many arguments", {"check", "a", "b"}},
      {"new without a model", {"new", "--band", "UHF 440 - 470"}},
      {"new with an unknown model", {"new", "--model", "17 Channel Radio", "--band", "3"}},
  };
  for (const Case& c : usage_errors) {
    SCOPED_TRACE(c.name);
    const ProgramRun r = perstool(c.args, work.path());
    EXPECT_EQ(r.status, 64);
    // One line that names the problem, and the hint to --help (on that line or the next).
    EXPECT_GE(line_count(r.err), 1) << r.err;
    EXPECT_LE(line_count(r.err), 2) << r.err;
    EXPECT_EQ(r.err.rfind("perstool: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }

  // "--" ends the options: a file whose name starts with a dash.
  write_file(work.path() / "-odd.pers", read_file(examples_dir / "vhf4.pers"));
  const ProgramRun dashed = perstool({"export", "--", "-odd.pers"}, work.path());
  EXPECT_EQ(dashed.status, 0) << dashed.err;
  EXPECT_EQ(dashed.out, read_file(examples_dir / "vhf4.toml"));
}

TEST(PerstoolCli, ExportImportAndNew) {
  TempDir work;
  const ProgramRun exported =
      perstool({"export", (examples_dir / "uhf16.pers").string(), "uhf16.toml"}, work.path());
  ASSERT_EQ(exported.status, 0) << exported.err;
  const ProgramRun imported = perstool({"import", "uhf16.toml", "back.pers"}, work.path());
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(read_file(work.path() / "back.pers"), read_file(examples_dir / "uhf16.pers"));

  const ProgramRun fresh =
      perstool({"new", "--model", "16 Channel Radio", "--band", "UHF 440-470"}, work.path());
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_NE(fresh.out.find("\n16 = { tx = 0.0, rx = 0.0, tx_squelch = \"none\""), std::string::npos)
      << fresh.out;
  // A bare number is the channel count: "2" is the 2-channel radio, never model code 2.
  const ProgramRun two = perstool({"new", "--model", "2", "--band", "5"}, work.path());
  EXPECT_NE(two.out.find("band = 5\nmodel = \"2 Channel Radio\"\n"), std::string::npos) << two.out;
  const ProgramRun modes = perstool({"new", "--model", "128", "--band", "1"}, work.path());
  EXPECT_NE(modes.out.find("[channels.mode_8]\n"), std::string::npos);
  write_file(work.path() / "fresh.toml", fresh.out);
  EXPECT_EQ(perstool({"import", "fresh.toml", "fresh.pers"}, work.path()).status, 0);
  Personality expected;
  expected.set_band_index(3);
  expected.set_model_index(1);
  EXPECT_EQ(read_file(work.path() / "fresh.pers"), bytes_of(expected));

  // Random files through the real program: the same bytes back, and the same text again.
  std::mt19937_64 engine(3);
  for (int n = 0; n < 20; ++n) {
    SCOPED_TRACE(n);
    std::string bytes(personality_size, '\0');
    for (char& b : bytes)
      b = static_cast<char>(engine());
    if (n % 2) bytes[4] = static_cast<char>(n % 4);  // a model with channels of its own
    write_file(work.path() / "random.pers", bytes);
    ASSERT_EQ(perstool({"export", "--force", "random.pers", "random.toml"}, work.path()).status, 0);
    const ProgramRun back =
        perstool({"import", "--force", "random.toml", "again.pers"}, work.path());
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(read_file(work.path() / "again.pers"), bytes);
    EXPECT_EQ(perstool({"export", "again.pers"}, work.path()).out,
              read_file(work.path() / "random.toml"));
  }

  write_file(work.path() / "short.pers", std::string(3217, '\0'));
  const ProgramRun wrong = perstool({"export", "short.pers"}, work.path());
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("3217 bytes"), std::string::npos) << wrong.err;
  EXPECT_EQ(perstool({"export", "missing.pers"}, work.path()).status, 2);
}

// A text with problems: every one on standard error as TEXT:line:column: field: what, exit 3,
// and the Personality file neither created nor changed.
TEST(PerstoolCli, ImportWritesNothingWhenTheTextHasProblems) {
  TempDir work;
  const std::string text =
      "band = \"UHF 440 - 470\"\nmodel = \"16 Channel Radio\"\n[channels]\n"
      "3 = { rx = 460.0, rx_squelch = \"digital 999\" }\n17 = { rx = 1.0 }\n";
  write_file(work.path() / "bad.toml", text);
  const ProgramRun created = perstool({"import", "bad.toml", "new.pers"}, work.path());
  EXPECT_EQ(created.status, 3);
  EXPECT_EQ(created.err,
            "bad.toml:4:32: channel 3 rx_squelch: \"999\" is no digital code of the code table\n"
            "bad.toml:5:1: channel 17: outside the model: its channels are 1 to 16\n");
  EXPECT_FALSE(fs::exists(work.path() / "new.pers"));

  // A frequency no radio can take (a typo for 465.0125), and one no band holds after the radio
  // takes it to its raster: named with their place and what a radio takes. One that some radio
  // takes, or that its raster brings to a band's edge, is written, with a warning when this
  // radio would not use it as written.
  write_file(work.path() / "typo.toml",
             "band = \"UHF 440 - 470\"\nmodel = \"16 Channel Radio\"\n[channels]\n"
             "1 = { tx = 4650.125, rx = 460.0 }\n"
             "2 = { tx = 465.0, rx = 402.995 }\n");
  const ProgramRun typo = perstool({"import", "typo.toml", "new.pers"}, work.path());
  EXPECT_EQ(typo.status, 3);
  EXPECT_EQ(typo.err,
            "typo.toml: tx 4650.125 MHz at line 4, column 12 is outside every band (136 - 174 and "
            "403 - 512 MHz); this radio is UHF 440 - 470\n"
            "typo.toml: rx 402.995 MHz at line 5, column 24 is outside every band (136 - 174 and "
            "403 - 512 MHz); this radio is UHF 440 - 470\n");
  EXPECT_FALSE(fs::exists(work.path() / "new.pers"));
  write_file(work.path() / "near.toml",
             "band = \"UHF 440 - 470\"\nmodel = \"16 Channel Radio\"\n[channels]\n"
             "1 = { tx = 150.0, rx = 512.005 }\n");
  const ProgramRun near = perstool({"import", "near.toml", "near.pers"}, work.path());
  EXPECT_EQ(near.status, 0) << near.err;
  EXPECT_TRUE(fs::exists(work.path() / "near.pers"));
  fs::remove(work.path() / "near.pers");

  const std::string before = read_file(examples_dir / "vhf4.pers");
  write_file(work.path() / "old.pers", before);
  write_file(work.path() / "syntax.toml", "band = \n");
  const ProgramRun changed =
      perstool({"import", "--force", "syntax.toml", "old.pers"}, work.path());
  EXPECT_EQ(changed.status, 3);
  EXPECT_EQ(changed.err.rfind("syntax.toml:1:8: syntax: ", 0), 0u) << changed.err;
  EXPECT_EQ(read_file(work.path() / "old.pers"), before);
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(work.path()))
    ++files;
  EXPECT_EQ(files, 5) << "no temporary file is left behind";
}

// Names that are not regular files are never opened: a FIFO would wait for ever for a writer,
// /dev/zero would fill the memory. Each is refused with exit 2 and the kind of file named, and
// nothing is written.
TEST(PerstoolCli, NamesThatAreNotRegularFilesAreRefused) {
  TempDir work;
  ASSERT_EQ(::mkfifo((work.path() / "fifo").c_str(), 0600), 0);
  write_file(work.path() / "x.pers", read_file(examples_dir / "vhf4.pers"));
  write_file(work.path() / "x.toml", read_file(examples_dir / "vhf4.toml"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* expected;
  };
  const Case cases[] = {
      {"import from a FIFO", {"import", "fifo", "y.pers"}, "\"fifo\": it is a FIFO"},
      {"check a FIFO", {"check", "fifo"}, "\"fifo\": it is a FIFO"},
      {"diff with a FIFO", {"diff", "x.pers", "fifo"}, "\"fifo\": it is a FIFO"},
      {"export from a FIFO", {"export", "fifo"}, "\"fifo\": it is a FIFO"},
      {"export into a FIFO", {"export", "--force", "x.pers", "fifo"}, "\"fifo\": it is a FIFO"},
      {"import into a FIFO", {"import", "--force", "x.toml", "fifo"}, "\"fifo\": it is a FIFO"},
      {"new into a FIFO",
       {"new", "--model", "4", "--band", "1", "--force", "fifo"},
       "\"fifo\": it is a FIFO"},
      {"import from /dev/zero", {"import", "/dev/zero", "y.pers"}, "it is a device"},
      {"export into /dev/null", {"export", "--force", "x.pers", "/dev/null"}, "it is a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun r =
        run_program(program_path("perstool"), c.args, work.path(), {}, std::chrono::seconds(20));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(work.path() / "y.pers"));
  }
}

// An existing file is replaced only with --force: without it exit 2, a message that names
// --force, and the file as it was.
TEST(PerstoolCli, AnExistingOutputIsReplacedOnlyWithForce) {
  TempDir work;
  write_file(work.path() / "x.pers", read_file(examples_dir / "vhf4.pers"));
  write_file(work.path() / "x.toml", read_file(examples_dir / "uhf16.toml"));
  struct Case {
    const char* name;
    std::vector<std::string> args;  // --force is added for the second run
    const char* output;
    std::string replaced_by;
  };
  const Case cases[] = {
      {"export",
       {"export", "x.pers", "old.toml"},
       "old.toml",
       read_file(examples_dir / "vhf4.toml")},
      {"import",
       {"import", "x.toml", "old.pers"},
       "old.pers",
       read_file(examples_dir / "uhf16.pers")},
      {"new", {"new", "--model", "4", "--band", "1", "old.toml"}, "old.toml", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(work.path() / c.output, "what was there before\n");
    const ProgramRun refused = perstool(c.args, work.path());
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err,
              std::string("perstool: \"") + c.output +
                  "\" already exists; nothing was written (add --force to replace it)\n");
    EXPECT_EQ(read_file(work.path() / c.output), "what was there before\n");
    std::vector<std::string> forced = c.args;
    forced.insert(forced.begin() + 1, "--force");
    const ProgramRun replaced = perstool(forced, work.path());
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    const std::string now = read_file(work.path() / c.output);
    if (!c.replaced_by.empty()) {
      EXPECT_EQ(now, c.replaced_by);
    } else {
      EXPECT_EQ(now.rfind("# A Personality file in text form.", 0), 0u) << now;
    }
  }
}

// The text is saved as the Personality file is: when the disk fills up (here: the size a file
// may grow to), the text that was there is kept whole and no temporary file is left.
TEST(PerstoolCli, AFailedWriteLeavesThePreviousTextWhole) {
  TempDir work;
  const std::string previous = read_file(examples_dir / "vhf128.toml");
  ASSERT_GT(previous.size(), 8192u);
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"export", {"export", "--force", (examples_dir / "vhf128.pers").string(), "crew.toml"}},
      {"new", {"new", "--model", "128", "--band", "1", "--force", "crew.toml"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(work.path() / "crew.toml", previous);
    // The limit and the ignored SIGXFSZ pass to the program: a write past 4096 bytes fails.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 4096;
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const ProgramRun r = perstool(c.args, work.path());
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("crew.toml"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(work.path() / "crew.toml"), previous);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(work.path()))
      ++files;
    EXPECT_EQ(files, 1) << "no temporary file is left behind";
  }
}

// A Personality file where a text form belongs, and the other way round: each is named for what
// it is, with the command line that does what was meant.
TEST(PerstoolCli, ATextFormAndAPersonalityFileInEachOthersPlace) {
  TempDir work;
  write_file(work.path() / "crew.toml", read_file(examples_dir / "vhf4.toml"));
  write_file(work.path() / "old.pers", read_file(examples_dir / "vhf4.pers"));
  write_file(work.path() / "my crew", read_file(examples_dir / "uhf16.toml"));
  write_file(work.path() / "hello", "hello world");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* expected;
    int status = 2;
  };
  const Case cases[] = {
      {"a short file without a NUL byte is read as a text form",
       {"check", "hello"},
       "hello:1:7: syntax: Error while parsing key-value pair: expected '=', saw 'w'\n",
       3},
      {"a file that cannot be read is told so, not taken for a text",
       {"check", "/proc/self/mem"},
       "perstool: cannot read \"/proc/self/mem\": Input/output error\n"},
      {"a text form to export",
       {"export", "crew.toml"},
       "perstool: \"crew.toml\" is a text form, not a Personality file; this makes the "
       "Personality file from it: perstool import crew.toml crew.pers\n"},
      {"a text form without .toml to export",
       {"export", "my crew", "out.toml"},
       "perstool: \"my crew\" is a text form, not a Personality file; this makes the "
       "Personality file from it: perstool import \"my crew\" \"my crew.pers\"\n"},
      {"a Personality file to import",
       {"import", "old.pers", "new.pers"},
       "perstool: \"old.pers\" is a Personality file, not a text form; this writes its text "
       "form: perstool export old.pers old.toml\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun r = perstool(c.args, work.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.expected);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(work.path() / "new.pers"));
    EXPECT_FALSE(fs::exists(work.path() / "out.toml"));
  }
}

// A text with thousands of problems: the first 100, then one line with the count of the rest.
TEST(PerstoolCli, TheFirstHundredProblemsAndTheCountOfTheRest) {
  TempDir work;
  std::string text = "band = 1\nmodel = 1\n";
  for (int i = 0; i < 5000; ++i)
    text += "x" + std::to_string(i) + " = 1\n";
  write_file(work.path() / "bad.toml", text);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"import", "bad.toml", "bad.pers"},
        std::vector<std::string>{"check", "bad.toml"}}) {
    SCOPED_TRACE(args[0]);
    const ProgramRun r = perstool(args, work.path());
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(line_count(r.err), 101);
    EXPECT_EQ(r.err.rfind("bad.toml:3:1: x0: unknown key\n", 0), 0u) << r.err.substr(0, 200);
    EXPECT_NE(r.err.find("\nbad.toml:102:1: x99: unknown key\nbad.toml: and 4900 more problems, "
                         "not listed\n"),
              std::string::npos);
  }
}

// Each command's --help lists the exit codes that command can end with, and no other.
TEST(PerstoolCli, EachCommandsHelpListsItsOwnExitCodes) {
  TempDir work;
  const std::map<std::string, std::set<int>> codes = {
      {"export", {0, 2, 64}},     {"import", {0, 2, 3, 64}}, {"check", {0, 2, 3, 64}},
      {"diff", {0, 1, 2, 3, 64}}, {"new", {0, 2, 64}},
  };
  for (const auto& [command, expected] : codes) {
    SCOPED_TRACE(command);
    const ProgramRun help = perstool({command, "--help"}, work.path());
    ASSERT_EQ(help.status, 0);
    const std::string listed = help.out.substr(help.out.find("Exit codes:"));
    std::set<int> found;
    std::istringstream lines(listed);
    // "  64  the command line is wrong": two spaces, the code, a space.
    for (std::string line; std::getline(lines, line);) {
      const auto end = line.find_first_not_of("0123456789", 2);
      if (line.rfind("  ", 0) == 0 && end != 2 && end != std::string::npos && line[end] == ' ')
        found.insert(std::stoi(line.substr(2, end - 2)));
    }
    EXPECT_EQ(found, expected) << help.out;
  }
}

// A band by any of its names, loosely typed, or its code; an unknown one is refused with the
// names listed, in perstool new's help as in its message.
TEST(PerstoolCli, NewTakesTheBandByNameAndListsTheNames) {
  TempDir work;
  const std::pair<const char*, const char*> bands[] = {
      {"VHF 136 - 153", "band = \"VHF 136 - 153\""}, {"vhf150-174", "band = \"VHF 150 - 174\""},
      {"UHF 403 - 440", "band = \"UHF 403 - 440\""}, {"uhf 440 - 470", "band = \"UHF 440 - 470\""},
      {"UHF470-512", "band = \"UHF 470 - 512\""},    {"5", "band = 5\n"},
  };
  for (const auto& [given, expected] : bands) {
    SCOPED_TRACE(given);
    const ProgramRun r = perstool({"new", "--model", "4", "--band", given}, work.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(expected), std::string::npos);
  }
  const std::string names =
      "VHF 136 - 153, VHF 150 - 174, UHF 403 - 440, UHF 440 - 470, UHF 470 - 512";
  for (const char* wrong : {"UHF 999", "6", "05", ""}) {
    SCOPED_TRACE(wrong);
    const ProgramRun r = perstool({"new", "--model", "4", "--band", wrong}, work.path());
    EXPECT_EQ(r.status, 64);
    EXPECT_NE(r.err.find(names), std::string::npos) << r.err;
  }
  const ProgramRun help = perstool({"new", "--help"}, work.path());
  for (const char* name :
       {"VHF 136 - 153", "VHF 150 - 174", "UHF 403 - 440", "UHF 440 - 470", "UHF 470 - 512"})
    EXPECT_NE(help.out.find(name), std::string::npos) << name;
  write_file(work.path() / "b.toml", "band = \"UHF 999\"\nmodel = 1\n");
  EXPECT_NE(perstool({"check", "b.toml"}, work.path()).err.find(names), std::string::npos);
}

// A 16-channel UHF personality that loads as it is written: its frequencies on the 6.25 kHz
// raster, which their squelch words name.
Personality loadable() {
  Personality p;
  p.set_band_index(3);
  p.set_model_index(1);
  for (int j = 1; j <= 16; ++j) {
    p.channel(j).set_rx_freq(460.0125);
    p.channel(j).set_tx_freq(465.0125);
    p.channel(j).set_rx_squelch(SquelchWord().with_step_6k25(true));
    p.channel(j).set_tx_squelch(SquelchWord().with_step_6k25(true));
  }
  p.set_tone(1, 0, 1000.0);
  return p;
}

// check: one row for each refusal of the load check, exit 3; a clean file or text, exit 0.
TEST(PerstoolCli, CheckListsWhatTheRadioCannotTake) {
  struct Case {
    const char* name;
    void (*change)(Personality&);
    const char* expected;
  };
  const Case cases[] = {
      {"clean", [](Personality&) {}, "can be loaded"},
      {"band", [](Personality& p) { p.set_band_index(6); }, "band_index 6 is not a band"},
      {"model", [](Personality& p) { p.set_model_index(4); }, "model_index 4 is not a model"},
      {"carrier control timer", [](Personality& p) { p.set_carrier_control_timer(16); },
       "carrier_control_timer 16 is longer"},
      {"tone period count", [](Personality& p) { p.set_tone(1, 0, 1.0); },
       "tone table 1: tone A 1.00000 Hz needs a period count"},
      {"tone not a number",
       [](Personality& p) { p.set_tone(2, 2, std::numeric_limits<double>::quiet_NaN()); },
       "tone table 2: tone C is not a number"},
      {"divisor",
       [](Personality& p) {
         p.channel(3).set_tx_freq(1400.0);
         p.channel(3).set_tx_squelch(SquelchWord());  // on the 5 kHz step
       },
       "channel 3: transmit frequency 1400.00000 MHz needs a synthesizer divisor"},
      {"infinite frequency",
       [](Personality& p) { p.channel(5).set_rx_freq(std::numeric_limits<double>::infinity()); },
       "channel 5: receive frequency is infinite"},
  };
  TempDir work;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Personality p = loadable();
    c.change(p);
    write_file(work.path() / "p.pers", bytes_of(p));
    const ProgramRun r = perstool({"check", "p.pers"}, work.path());
    const bool clean = std::string(c.name) == "clean";
    EXPECT_EQ(r.status, clean ? 0 : 3) << r.out << r.err;
    EXPECT_EQ(line_count(r.out), 1) << r.out;
    EXPECT_NE(r.out.find(std::string("p.pers: ") + c.expected), std::string::npos) << r.out;
    // The text form of the same personality checks the same.
    ASSERT_EQ(perstool({"export", "--force", "p.pers", "p.toml"}, work.path()).status, 0);
    const ProgramRun t = perstool({"check", "p.toml"}, work.path());
    EXPECT_EQ(t.status, r.status);
    EXPECT_NE(t.out.find(c.expected), std::string::npos) << t.out;
  }
  write_file(work.path() / "bad.toml", "band = 1\nmodel = 9\n[options]\nscan_hang_time_ms = -5\n");
  const ProgramRun bad = perstool({"check", "bad.toml"}, work.path());
  EXPECT_EQ(bad.status, 3);
  EXPECT_EQ(bad.err, "bad.toml:4:21: options scan_hang_time_ms: -5 is outside 0 to 65535\n");
}

// perstool check and writeradio judge every file alike: a file check passes gets past
// writeradio's checks to the port (here one that does not exist: exit 2, nothing sent), and one
// it refuses writeradio refuses too (exit 3). check --allow-findings is writeradio without
// --strict; --allow-out-of-band is the same option of both.
TEST(PerstoolCli, CheckAgreesWithWriteradioOnEveryFile) {
  struct File {
    const char* name;
    void (*change)(Personality&);
    // check's exit: as it is, --allow-findings, --allow-out-of-band, both
    int check[4];
  };
  const File files[] = {
      {"clean", [](Personality&) {}, {0, 0, 0, 0}},
      {"off its raster (on the 5 kHz step)",
       [](Personality& p) { p.channel(1).set_tx_squelch(SquelchWord()); },
       {3, 0, 3, 0}},
      {"outside the band",
       [](Personality& p) { p.channel(2).set_rx_freq(450.0 + 40.0); },
       {3, 3, 0, 0}},
      {"the radio uses the band's edge for 470.0000004",
       [](Personality& p) {
         p.channel(2).set_tx_freq(470.0000004);
         p.channel(2).set_tx_squelch(SquelchWord());
       },
       {0, 0, 0, 0}},
      {"outside the band and off its raster",
       [](Personality& p) {
         p.channel(3).set_tx_freq(150.0025);
         p.channel(3).set_tx_squelch(SquelchWord());
       },
       {3, 3, 3, 0}},
      {"a code the radio would not carry",
       [](Personality& p) {
         p.channel(4).set_channel_flags(ChannelFlags().with_tone_table_number(2));
       },
       {3, 0, 3, 0}},
      {"a value the radio cannot take",
       [](Personality& p) {
         p.channel(5).set_tx_freq(1400.0);
         p.channel(5).set_tx_squelch(SquelchWord());  // on the 5 kHz step: no divisor holds it
       },
       {3, 3, 3, 3}},
  };
  const std::vector<std::string> check_flags[] = {{},
                                                  {"--allow-findings"},
                                                  {"--allow-out-of-band"},
                                                  {"--allow-findings", "--allow-out-of-band"}};
  const std::vector<std::string> load_flags[] = {
      {"--strict"}, {}, {"--strict", "--allow-out-of-band"}, {"--allow-out-of-band"}};
  TempDir work;
  TempDir drive;
  TempDir backups;
  const std::map<std::string, std::string> env{
      {"RADIO_COM1", (work.path() / "no-such-port").string()},
      {"RADIO_DRIVE_ROOT", drive.path().string()},
      {"RADIO_TRACE", ""},
      {"RADIO_BACKUP_DIR", backups.path().string()}};
  for (const File& f : files) {
    Personality p = loadable();
    f.change(p);
    write_file(work.path() / "p.pers", bytes_of(p));
    for (int mode = 0; mode < 4; ++mode) {
      SCOPED_TRACE(std::string(f.name) + ", mode " + std::to_string(mode));
      std::vector<std::string> args = {"check"};
      args.insert(args.end(), check_flags[mode].begin(), check_flags[mode].end());
      args.push_back("p.pers");
      const ProgramRun check = perstool(args, work.path());
      EXPECT_EQ(check.status, f.check[mode]) << check.out << check.err;
      std::vector<std::string> load = load_flags[mode];
      load.insert(load.end(), {"--no-log", "p.pers"});
      const ProgramRun write = run_program(program_path("writeradio"), load, work.path(), env);
      EXPECT_EQ(write.status, f.check[mode] == 0 ? 2 : 3) << write.err;
      if (write.status == 2) {
        EXPECT_NE(write.err.find("no-such-port) cannot be opened"), std::string::npos) << write.err;
      }
      EXPECT_EQ(read_file(work.path() / "p.pers"), bytes_of(p)) << "the file is not changed";
    }
  }
}

// check, import and diff --loaded on values the radio would not use as written: check lists
// them (at their line and column in a text form) and fails unless --allow-findings is given;
// import writes the file as the text says and warns; a refusal fails check in any case.
TEST(PerstoolCli, WhatTheRadioWouldNotDoAsWritten) {
  TempDir work;
  ASSERT_EQ(perstool({"new", "--model", "16", "--band", "UHF 440 - 470", "crew.toml"}, work.path())
                .status,
            0);
  std::string text = read_file(work.path() / "crew.toml");
  const std::string empty_1 = "\n1 = { tx = 0.0, rx = 0.0,";
  ASSERT_NE(text.find(empty_1), std::string::npos);
  text.replace(text.find(empty_1), empty_1.size(), "\n1 = { tx = 465.0125, rx = 0.0,");
  const std::string empty_2 = "\n2 = { tx = 0.0, rx = 0.0,";
  text.replace(text.find(empty_2), empty_2.size(), "\n2 = { tx = 150.0, rx = 490.0,");
  write_file(work.path() / "crew.toml", text);
  const std::size_t line_1 = static_cast<std::size_t>(
      std::count(text.begin(), text.begin() + static_cast<long>(text.find("\n1 = { tx")), '\n') +
      2);
  const std::string at_1 = "crew.toml:" + std::to_string(line_1) + ":12: ";
  const std::string at_2 = "crew.toml:" + std::to_string(line_1 + 1) + ":";
  const std::string raster =
      "channel 1 tx 465.0125 MHz is not on the 10 kHz raster this UHF radio uses for a 5 kHz "
      "step; the radio would use 465.0100 (nearest: 465.010 or 465.020, or set the 6.25 kHz "
      "step)\n";
  const std::string band_tx =
      "channel 2 tx 150.0000 MHz is outside the band UHF 440 - 470; the load would set the radio "
      "to 150.0000 MHz, outside the band it is built for\n";
  const std::string band_rx =
      "channel 2 rx 490.0000 MHz is outside the band UHF 440 - 470; the load would set the radio "
      "to 490.0000 MHz, outside the band it is built for\n";
  const std::string outside_band =
      "crew.toml: cannot be loaded: it would set the radio outside the band it is built for "
      "(--allow-out-of-band accepts that)\n";

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"check of the text: each finding at its value, exit 3",
       {"check", "crew.toml"},
       3,
       at_1 + raster + at_2 + "12: " + band_tx + at_2 + "24: " + band_rx + outside_band,
       ""},
      {"check accepting the findings: outside the band still refuses it",
       {"check", "--allow-findings", "crew.toml"},
       3,
       at_1 + "warning: " + raster + at_2 + "12: " + band_tx + at_2 + "24: " + band_rx +
           outside_band,
       ""},
      {"check accepting them and outside the band: warnings, exit 0",
       {"check", "--allow-findings", "--allow-out-of-band", "crew.toml"},
       0,
       at_1 + "warning: " + raster + at_2 + "12: warning: " + band_tx + at_2 +
           "24: warning: " + band_rx + "crew.toml: can be loaded\n",
       ""},
      {"check accepting outside the band alone: the raster refuses it",
       {"check", "--allow-out-of-band", "crew.toml"},
       3,
       at_1 + raster + at_2 + "12: warning: " + band_tx + at_2 + "24: warning: " + band_rx +
           "crew.toml: can be loaded, but not as it is written (--allow-findings accepts that)\n",
       ""},
      {"import writes the file and warns",
       {"import", "crew.toml", "crew.pers"},
       0,
       "",
       at_1 + "warning: " + raster + at_2 + "12: warning: " + band_tx + at_2 +
           "24: warning: " + band_rx},
      {"check of the Personality file names the file",
       {"check", "crew.pers"},
       3,
       "crew.pers: " + raster + "crew.pers: " + band_tx + "crew.pers: " + band_rx +
           "crew.pers: cannot be loaded: it would set the radio outside the band it is built for "
           "(--allow-out-of-band accepts that)\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun r = perstool(c.args, work.path());
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // Written exactly as the text says: export gives the text back.
  EXPECT_EQ(perstool({"export", "crew.pers"}, work.path()).out, text);

  // A value the radio cannot take fails the check even with --allow-findings.
  Personality refused = loadable();
  refused.channel(3).set_tx_freq(1400.0);
  refused.channel(3).set_tx_squelch(SquelchWord());
  refused.channel(4).set_tx_freq(465.0);
  refused.channel(4).set_tx_squelch(SquelchWord());
  refused.channel(4).set_channel_flags(ChannelFlags().with_tone_table_number(2));
  write_file(work.path() / "refused.pers", bytes_of(refused));
  const ProgramRun r = perstool({"check", "--allow-findings", "refused.pers"}, work.path());
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out,
            "refused.pers: channel 3: transmit frequency 1400.00000 MHz needs a synthesizer "
            "divisor of 140000, the radio holds at most 131071\n"
            "refused.pers: warning: channel 4 tone_table 2 does not reach the radio without "
            "Seqcall decode; the radio would use no tone table (set seqcall, or tone_table 0)\n");
}

TEST(PerstoolCli, DiffOfAChangedChannelAndOfEqualFiles) {
  TempDir work;
  Personality a = loadable();
  a.channel(5).set_rx_freq(451.0125);
  Personality b = a;
  b.channel(5).set_rx_freq(451.025);
  write_file(work.path() / "a.pers", bytes_of(a));
  write_file(work.path() / "b.pers", bytes_of(b));
  const ProgramRun differ = perstool({"diff", "a.pers", "b.pers"}, work.path());
  EXPECT_EQ(differ.status, 1);
  EXPECT_EQ(differ.out, "channel 5 rx: 451.0125 -> 451.025\n");
  ASSERT_EQ(perstool({"export", "a.pers", "a.toml"}, work.path()).status, 0);
  const ProgramRun same = perstool({"diff", "a.toml", "a.pers"}, work.path());
  EXPECT_EQ(same.status, 0) << same.out << same.err;
  EXPECT_EQ(same.out, "");
  EXPECT_EQ(perstool({"diff", "a.pers", "missing.pers"}, work.path()).status, 2);
}

// The technician's cycle from text: import an example, load it into the simulated radio, read
// it back, and compare. The stamped file differs from the text in last_used and software_id
// only; what readradio read back differs in much (no text, no date), but not in what the
// radio holds.
TEST(PerstoolCli, DiffLoadedOnAFileAndWhatReadradioReadBack) {
  for (const char* example : {"uhf16", "vhf4"}) {
    SCOPED_TRACE(example);
    TempDir work;
    TempDir drive;
    ASSERT_EQ(perstool({"import", (examples_dir / (std::string(example) + ".toml")).string(),
                        "load.pers"},
                       work.path())
                  .status,
              0);
    TempDir backups;
    SimulatedRadioOptions options;
    options.channels = std::string(example) == "uhf16" ? 16 : 4;
    options.band_index = std::string(example) == "uhf16" ? 3 : 0;  // the example's band
    SimulatedRadio radio(options);
    ASSERT_TRUE(radio.running()) << radio.error();
    const std::map<std::string, std::string> env{{"RADIO_COM1", radio.device_path()},
                                                 {"RADIO_DRIVE_ROOT", drive.path().string()},
                                                 {"RADIO_TRACE", ""},
                                                 {"RADIO_BACKUP_DIR", backups.path().string()}};
    const ProgramRun write =
        run_program(program_path("writeradio"), {"load.pers"}, work.path(), env);
    ASSERT_EQ(write.status, 0) << write.err;
    radio.wait_until([](const RadioCounters& c) { return c.uploads_completed == 1; });
    const ProgramRun read = run_program(program_path("readradio"), {"back.pers"}, work.path(), env);
    ASSERT_EQ(read.status, 0) << read.err;

    const std::string source = (examples_dir / (std::string(example) + ".toml")).string();
    const ProgramRun stamped = perstool({"diff", source, "load.pers"}, work.path());
    EXPECT_EQ(stamped.status, 1);
    ASSERT_EQ(line_count(stamped.out), 2) << stamped.out;
    EXPECT_EQ(stamped.out.rfind("last_used: ", 0), 0u) << stamped.out;
    EXPECT_NE(stamped.out.find("\nsoftware_id: "), std::string::npos) << stamped.out;

    const ProgramRun plain = perstool({"diff", "load.pers", "back.pers"}, work.path());
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.out.find("radio text 1: "), std::string::npos) << plain.out;
    const ProgramRun loaded = perstool({"diff", "--loaded", "load.pers", "back.pers"}, work.path());
    EXPECT_EQ(loaded.status, 0) << loaded.out << loaded.err;
    EXPECT_EQ(loaded.out, "");
    const ProgramRun from_text = perstool({"diff", "--loaded", source, "back.pers"}, work.path());
    EXPECT_EQ(from_text.status, 0) << from_text.out << from_text.err;
  }
}

// The radio does not hold what the file says when a frequency is off its raster: diff --loaded
// says so with the reason, and the plain diff sums up the unused channels, whose step bit the
// read back sets on its own, in one line.
TEST(PerstoolCli, DiffLoadedShowsAFrequencyTheRadioChanged) {
  TempDir work;
  TempDir drive;
  Personality p;
  p.set_band_index(3);
  p.set_model_index(1);
  p.channel(1).set_tx_freq(465.0125);
  p.channel(1).set_tx_squelch(SquelchWord().with_step_6k25(true));
  p.channel(1).set_rx_freq(460.0125);  // on the 5 kHz step: the radio takes 460.0100
  write_file(work.path() / "crew.pers", bytes_of(p));
  TempDir backups;
  SimulatedRadioOptions options;
  options.band_index = 3;  // the file's
  SimulatedRadio radio(options);
  ASSERT_TRUE(radio.running()) << radio.error();
  const std::map<std::string, std::string> env{{"RADIO_COM1", radio.device_path()},
                                               {"RADIO_DRIVE_ROOT", drive.path().string()},
                                               {"RADIO_TRACE", ""},
                                               {"RADIO_BACKUP_DIR", backups.path().string()}};
  ASSERT_EQ(run_program(program_path("writeradio"), {"crew.pers"}, work.path(), env).status, 0);
  radio.wait_until([](const RadioCounters& c) { return c.uploads_completed == 1; });
  ASSERT_EQ(run_program(program_path("readradio"), {"back.pers"}, work.path(), env).status, 0);

  const ProgramRun loaded = perstool({"diff", "--loaded", "crew.pers", "back.pers"}, work.path());
  EXPECT_EQ(loaded.status, 1);
  EXPECT_EQ(loaded.out,
            "channel 1 rx: 460.0125 -> 460.01 because 460.0125 MHz is not on the 10 kHz raster "
            "this UHF radio uses for a 5 kHz step; the radio would use 460.0100 (nearest: "
            "460.010 or 460.020, or set the 6.25 kHz step)\n");
  const ProgramRun plain = perstool({"diff", "crew.pers", "back.pers"}, work.path());
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.out.find("\nchannels 2-16 (no frequency): only the 6.25 kHz step bit differs, "
                           "which the radio sets on its own\n"),
            std::string::npos)
      << plain.out;
  EXPECT_EQ(plain.out.find("channel 2 "), std::string::npos) << plain.out;
}

}  // namespace
}  // namespace radioprog
