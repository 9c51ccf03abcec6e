/*
 * Checks the port options through a real CLI11 parse, and the listing and the hint through their
 * exact text. parse() builds a small program around add_port_options and returns what the user
 * would see along with the options filled in. The listing test needs a Site file on disk, so it
 * works in a temporary folder, while its environment settings come from a map. Tables of cases
 * drive most of the checks, with a label in the failure message where the values alone would not
 * tell which case failed.
 */
#include "cli/port_option.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "engine/site_port.hpp"
#include "files/site_file.hpp"
#include "system/program_platform.hpp"

namespace radioprog {
namespace {

// An empty exit_code means the parse succeeded and the program would go on; a value means it would
// end there, as for --help or a wrong command line.
struct Parsed {
  std::optional<int> exit_code;
  std::string out;
  std::string err;
  PortOptions options;
};

// The parser writes straight into p.options, so `p` has to exist before the options are added and
// stay in place until the parse is done.
Parsed parse(const std::vector<std::string>& args, bool several = false) {
  CLI::App app("", "demo");
  set_up_command_line(app, {"demo [options] FILE", "Does nothing.", "  0   done\n", ""});
  std::string file;
  // FILE is not marked as required, which lets cases such as "--port COM255" without a file
  // succeed.
  app.add_option("FILE", file)->type_name("");
  Parsed p;
  add_port_options(app, p.options, several);
  std::vector<std::string> argv{"demo"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::ostringstream out, err;
  p.exit_code = parse_command_line(app, argv, out, err);
  p.out = out.str();
  p.err = err.str();
  return p;
}

// Refused are numbers outside 1 to 255, an empty value and a missing one. The bounds are tried
// from both sides: COM255 passes, com256 does not, and lower case makes no difference to the
// refusal.
TEST(PortOption, TakesAComPortOrADeviceAndRefusesAComPortThatCannotBe) {
  const struct {
    std::vector<std::string> args;
    std::optional<int> exit_code;
    std::string port;
  } cases[] = {
      {{"--port", "COM2", "a.pers"}, std::nullopt, "COM2"},
      {{"--port=2", "a.pers"}, std::nullopt, "2"},
      {{"--port", "/dev/ttyUSB0", "a.pers"}, std::nullopt, "/dev/ttyUSB0"},
      {{"--port", "\\\\.\\COM12", "a.pers"}, std::nullopt, "\\\\.\\COM12"},
      {{"--port", "COM255"}, std::nullopt, "COM255"},
      {{"a.pers"}, std::nullopt, ""},
      {{"--port", "COM0", "a.pers"}, exit_usage, ""},
      {{"--port", "com256", "a.pers"}, exit_usage, ""},
      {{"--port", "0"}, exit_usage, ""},
      {{"--port", ""}, exit_usage, ""},
      {{"--port"}, exit_usage, ""},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args);
    // The label is the second word where there is one, usually the port's value, else the only
    // word.
    const std::string line = c.args.size() > 1 ? c.args[1] : c.args[0];
    EXPECT_EQ(p.exit_code, c.exit_code) << line << ": " << p.err;
    // After a refused parse the port's value is of no interest, so it is compared only when the
    // parse went through.
    if (!c.exit_code) {
      EXPECT_EQ(p.options.port, c.port) << line;
    }
  }
  EXPECT_NE(parse({"--port", "COM0"}).err.find("\"COM0\" is no COM port (COM1 to COM255)"),
            std::string::npos);
  EXPECT_TRUE(parse({"--list-ports"}).options.list_ports);
}

// A program that runs a bench on several cables takes --port again, each once, in order, every
// one checked; the others refuse a second.
TEST(PortOption, SeveralPortsOnlyWhereAProgramTakesThem) {
  // With `several` the values land in options.ports, not in options.port. "a.pers" follows the
  // last --port directly, which shows that the option does not swallow the word after its value.
  const Parsed two = parse({"--port", "COM1", "--port", "/dev/ttyUSB1", "a.pers"}, true);
  EXPECT_EQ(two.exit_code, std::nullopt) << two.err;
  EXPECT_EQ(two.options.ports, (std::vector<std::string>{"COM1", "/dev/ttyUSB1"}))
      << "one value each: FILE is not taken for a port";
  // The first port is good and the second is not, so the check has to run on each value and not
  // just on the first.
  EXPECT_EQ(parse({"--port", "COM1", "--port", "COM0", "a.pers"}, true).exit_code, exit_usage);
  EXPECT_EQ(parse({"--port", "COM1", "--port", "COM2", "a.pers"}).exit_code, exit_usage);
}

// A folder of the test's own, as mkdtemp makes one.
class OwnFolder {
 public:
  // create_directory returns false when the folder is already there, and the loop then tries
  // another number. Only a folder newly made here is used, so the destructor never removes someone
  // else's. Other failures throw.
  OwnFolder() {
    std::random_device seed;
    for (;;) {
      path_ =
          std::filesystem::temp_directory_path() / ("port_option_test_" + std::to_string(seed()));
      if (std::filesystem::create_directory(path_)) return;
    }
  }
  ~OwnFolder() {
    // The overload with an error code does not throw, which matters in a destructor: a failed
    // removal must not end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time, perhaps while the other object still uses
  // it.
  OwnFolder(const OwnFolder&) = delete;
  OwnFolder& operator=(const OwnFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The port options' help and the port settings' help (RADIO_COM<n>, RADIO_DRIVE_ROOT,
// RADIO_TRACE) fit an 80-column terminal, every line of them.
TEST(PortOption, EveryLineOfThePortsHelpIsWithin80Columns) {
  const Parsed help = parse({"--help"});
  ASSERT_EQ(help.exit_code, 0);
  // Makes sure the help really contains the port options; a text without them could pass the width
  // check and prove nothing.
  ASSERT_NE(help.out.find("--list-ports"), std::string::npos) << help.out;
  const std::string settings = port_environment_help();
  ASSERT_NE(settings.find("RADIO_DRIVE_ROOT"), std::string::npos);
  for (const std::string& text : {help.out, settings}) {
    std::istringstream lines(text);
    // The line's length is counted in bytes, which equals columns as long as the help is plain
    // ASCII.
    for (std::string line; std::getline(lines, line);)
      EXPECT_LE(line.size(), 80u) << line;
  }
}

// Each case gives the settings, the --port value and the ports found, and states which lines are
// marked and what goes to `err`. A port that is found leaves `err` empty; one that is not found
// leaves the lines unmarked and is named on `err`.
TEST(PortOption, ListsEachPortOnALineAndMarksTheOneARunUses) {
  OwnFolder root;
  const std::string site_file = path_to_utf8(site_file_path(root.path()));
  // This path is only expected in a message: no Site file is written under "empty", so the run
  // falls back to COM1.
  const std::string no_site_file = path_to_utf8(site_file_path(root.path() / "empty"));
  // The folder must come before the file, as ofstream does not create missing folders.
  std::filesystem::create_directories(root.path() / "zel");
  std::filesystem::create_directories(root.path() / "empty");
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // list_ports looks for it.
  std::ofstream(root.path() / "zel" / "zel.ovr") << "COM2\n";
  // The first two entries share both aliases, so choosing either device marks both lines;
  // /dev/ttyS0 stands apart and shows that unrelated ports stay unmarked.
  const std::vector<FoundPort> ports = {
      {"/dev/serial/by-id/usb-A", "/dev/ttyUSB0", {"/dev/serial/by-id/usb-A", "/dev/ttyUSB0"}},
      {"/dev/ttyUSB0", "", {"/dev/ttyUSB0", "/dev/serial/by-id/usb-A"}},
      {"/dev/ttyS0", "", {"/dev/ttyS0"}}};
  using Settings = std::map<std::string, std::string>;
  const struct {
    const char* name;
    Settings settings;
    std::string port_option;
    std::vector<FoundPort> ports;
    // Must have as many entries as `ports`, because the loop below reads both with the same index.
    std::vector<bool> marked;  // each port's line
    std::string mark;          // after "  <- the port a run uses (", before ")"
    std::string err;
  } cases[] = {
      {"the Site file's COM2, its device from RADIO_COM2",
       {{"RADIO_DRIVE_ROOT", root.path().string()}, {"RADIO_COM2", "/dev/ttyUSB0"}},
       "",
       ports,
       {true, true, false},
       "COM2 of the Site file " + site_file + "; its device from RADIO_COM2",
       ""},
      {"no Site file: COM1, its device from RADIO_COM1",
       {{"RADIO_DRIVE_ROOT", (root.path() / "empty").string()}, {"RADIO_COM1", "/dev/ttyS0"}},
       "",
       ports,
       {false, false, true},
       "COM1, as there is no Site file " + no_site_file + "; its device from RADIO_COM1",
       ""},
      {"--port names a device over the Site file",
       {{"RADIO_DRIVE_ROOT", root.path().string()}, {"RADIO_COM2", "/dev/ttyS0"}},
       "/dev/serial/by-id/usb-A",
       ports,
       {true, true, false},
       "--port /dev/serial/by-id/usb-A",
       ""},
      {"--port COM3, whose device is not there",
       {{"RADIO_DRIVE_ROOT", root.path().string()}, {"RADIO_COM3", "/dev/ttyUSB7"}},
       "COM3",
       ports,
       {false, false, false},
       "",
       "demo: the port a run uses, COM3 (/dev/ttyUSB7) (--port COM3; its device from "
       "RADIO_COM3), was not found\n"},
      {"no serial device at all",
       {{"RADIO_DRIVE_ROOT", root.path().string()}, {"RADIO_COM2", "/dev/ttyUSB0"}},
       "",
       {},
       {},
       "",
       "demo: no serial device found (a USB serial adapter shows once it is plugged in)\n"
       "demo: the port a run uses, COM2 (/dev/ttyUSB0) (COM2 of the Site file " +
           site_file + "; its device from RADIO_COM2), was not found\n"},
  };
  for (const auto& c : cases) {
    // The pointer returned belongs to a string in the case's own map, which outlives the call; a
    // name that is not set gives null, like getenv.
    const SettingLookup lookup = [&c](const char* name) -> const char* {
      const auto found = c.settings.find(name);
      return found == c.settings.end() ? nullptr : found->second.c_str();
    };
    std::ostringstream out, err;
    EXPECT_EQ(list_ports("demo", c.ports, lookup, out, err, c.port_option), 0) << c.name;
    std::string expected;
    for (std::size_t k = 0; k < c.ports.size(); ++k) {
      // The name stays the first word: scripts and the completion take it.
      expected += found_port_line(c.ports[k], lookup);
      if (c.marked[k]) expected += "  <- the port a run uses (" + c.mark + ")";
      expected += "\n";
    }
    EXPECT_EQ(out.str(), expected) << c.name;
    EXPECT_EQ(err.str(), c.err) << c.name;
  }
}

// The hint appears once, after the whole warning, wherever the port stands among the arguments. A
// file name or an impossible port such as COM0 leaves the plain warning.
TEST(PortOption, AnIgnoredArgumentThatNamesAComPortGetsAHintToPort) {
  const struct {
    std::vector<std::string> ignored;
    std::string notice;
  } cases[] = {
      {{"COM2"},
       "writeradio: ignoring the extra argument \"COM2\" (to use COM2, name it with --port "
       "COM2)"},
      {{"b.pers", "com3"},
       "writeradio: ignoring the extra arguments \"b.pers\" \"com3\" (to use COM3, name it with "
       "--port COM3)"},
      {{"b.pers"}, "writeradio: ignoring the extra argument \"b.pers\""},
      {{"COM0"}, "writeradio: ignoring the extra argument \"COM0\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ignored_arguments_notice("writeradio", c.ignored), c.notice);
  }
}

}  // namespace
}  // namespace radioprog
