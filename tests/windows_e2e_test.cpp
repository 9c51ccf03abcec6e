// The Windows programs (.exe, built with MinGW-w64) under Wine against the simulated radio on a
// pseudo-terminal, which Wine maps to a COM port: each example loaded and read back, with the
// same radio memory, files and reports as the Linux programs give for the same input; the exit
// codes of the ways a run can fail; the Win32 serial line's own failures; and what Windows
// itself brings: the console, names that are not files, the local time, the help's defaults.
//
// scripts/test-windows.sh sets the stage: a Wine prefix whose registry maps COM1 to COM8
// (HKLM\Software\Wine\Ports) to the fixed links $RADIOPROG_WINE_PORTS/com1 to com8, and a
// running wineserver. Each test takes a free port by locking its link's lock file, and the
// radio points that link at its pty.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "format/personality.hpp"
#include "format/radio_image.hpp"
#include "radiosim/simulated_radio.hpp"
#include "tests/program_run.hpp"
#include "tests/terminal_run.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;
using testing_support::program_path;
using testing_support::ProgramRun;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::TempDir;
using testing_support::write_file;

constexpr int wine_port_count = 8;
constexpr auto run_limit = std::chrono::seconds(60);
constexpr const char* examples[] = {"uhf16.pers", "vhf128.pers", "vhf4.pers"};
constexpr const char* cannot_open_message =
    " file could not be opened, input filename to write radio data. ";

std::string required_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string(name) + " must be set (scripts/test-windows.sh does)");
  }
  return value;
}

// A COM port of the Wine prefix for this test alone, held until the object goes.
class WinePort {
 public:
  WinePort() {
    const fs::path dir = required_env("RADIOPROG_WINE_PORTS");
    for (int n = 1; n <= wine_port_count; ++n) {
      const fs::path lock = dir / ("com" + std::to_string(n) + ".lock");
      const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0) continue;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        fd_ = fd;
        number_ = n;
        link_ = dir / ("com" + std::to_string(n));
        return;
      }
      ::close(fd);
    }
    throw std::runtime_error("no free COM port in " + dir.string());
  }
  ~WinePort() { ::close(fd_); }
  WinePort(const WinePort&) = delete;
  WinePort& operator=(const WinePort&) = delete;

  int number() const { return number_; }
  const fs::path& link() const { return link_; }

 private:
  int fd_ = -1;
  int number_ = 0;
  fs::path link_;
};

// A Site file naming `port`, in a folder that stands for the root of the drive.
void write_site_file(const fs::path& drive_root, int port) {
  fs::create_directories(drive_root / "zel");
  std::string bytes(12, '\0');
  bytes[8] = static_cast<char>(port);
  write_file(drive_root / "zel" / "zel.ovr", bytes);
}

std::string with_crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string example_bytes(const char* name) {
  const std::string bytes = read_file(fs::path(RADIOPROG_EXAMPLES_DIR) / name);
  if (bytes.size() != personality_size) ADD_FAILURE() << "example " << name << " is missing";
  return bytes;
}

// One side of a comparison: the Windows programs under Wine on a mapped COM port, or the Linux
// programs on the pty directly. Each has a radio and a folder of its own.
class Side {
 public:
  Side(bool windows, SimulatedRadioOptions options) : windows_(windows) {
    if (windows_) {
      port_.emplace();
      options.link_path = port_->link().string();
    }
    radio_ = std::make_unique<SimulatedRadio>(std::move(options));
    write_site_file(drive_root(), windows_ ? port_->number() : 1);
  }

  SimulatedRadio& radio() { return *radio_; }
  const fs::path& dir() const { return dir_.path(); }
  fs::path drive_root() const { return dir_.path() / "drive"; }
  const fs::path& link() const { return port_->link(); }
  int port_number() const { return windows_ ? port_->number() : 1; }

  // The environment of a run of the Windows programs: the Site file below the test's folder,
  // no trace, no RADIO_COM<n> of the test's own.
  std::map<std::string, std::string> wine_env(std::map<std::string, std::string> env = {}) const {
    env.emplace("RADIO_DRIVE_ROOT", drive_root().string());
    env.emplace("RADIO_TRACE", "");
    env.emplace("RADIO_BACKUP_DIR", (dir() / "backups").string());
    for (int n = 1; n <= wine_port_count; ++n)
      env.emplace("RADIO_COM" + std::to_string(n), "");
    env.emplace("WINEDEBUG", "-all");
    return env;
  }

  ProgramRun run(const std::string& program, const std::vector<std::string>& args,
                 std::map<std::string, std::string> env = {}) {
    env = wine_env(std::move(env));
    if (!windows_) {
      env["RADIO_COM1"] = radio_->device_path();
      return run_program(program_path(program), args, dir(), env, run_limit);
    }
    return run_program(RADIOPROG_WINDOWS_EMULATOR, wine_command(program, args), dir(), env,
                       run_limit);
  }

  // What Wine runs for the Windows program `program` with `args`.
  static std::vector<std::string> wine_command(const std::string& program,
                                               const std::vector<std::string>& args) {
    std::vector<std::string> command{
        (fs::path(RADIOPROG_WINDOWS_BIN_DIR) / (program + ".exe")).string()};
    command.insert(command.end(), args.begin(), args.end());
    return command;
  }

 private:
  bool windows_;
  std::optional<WinePort> port_;
  TempDir dir_;
  std::unique_ptr<SimulatedRadio> radio_;
};

void expect_clean_exchange(const SimulatedRadio& radio) {
  EXPECT_TRUE(radio.line_setting_errors().empty())
      << ::testing::PrintToString(radio.line_setting_errors());
  EXPECT_TRUE(radio.protocol_errors().empty()) << ::testing::PrintToString(radio.protocol_errors());
}

std::string memory_of(const SimulatedRadio& radio) {
  const RadioImage memory = radio.memory();
  return std::string(reinterpret_cast<const char*>(memory.bytes().data()), radio.memory_size());
}

// ---------------------------------------------------------------------------------------------
// Each example loaded, read back and printed, on Windows and on Linux.

class WindowsExample : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowsExample, LoadsReadsAndPrintsAsOnLinux) {
  const char* name = GetParam();
  const std::string bytes = example_bytes(name);
  Personality example;
  std::copy(bytes.begin(), bytes.end(), example.bytes().begin());
  SimulatedRadioOptions options;
  options.channels = model_channel_count(example.model_index());
  options.band_index = example.band_index();
  Side windows(true, options);
  Side linux_side(false, options);
  ASSERT_TRUE(windows.radio().running()) << windows.radio().error();
  ASSERT_TRUE(linux_side.radio().running()) << linux_side.radio().error();

  for (Side* side : {&windows, &linux_side}) {
    write_file(side->dir() / name, bytes);
    const ProgramRun loaded = side->run("writeradio", {name});
    ASSERT_FALSE(loaded.timed_out);
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(loaded.out, "");
    EXPECT_EQ(loaded.err, "") << "progress only on a console";
    ASSERT_TRUE(side->radio().wait_until(
        [](const RadioCounters& c) { return c.uploads_completed == 1 && c.hang_ups == 1; }));
  }
  // Wake-up at 300 baud, then the read before the load, "G2", the blocks and "G9" at 1200 baud,
  // as the pty saw them, and the load's read-back check.
  const RadioCounters counters = windows.radio().counters();
  EXPECT_EQ(counters.wake_calls, 1);
  EXPECT_EQ(counters.id_reads, 1);
  EXPECT_EQ(counters.blocks_stored,
            static_cast<int>(image_geometry_for_model(example.model_index()).blocks));
  EXPECT_EQ(counters.downloads, 2);
  // What the radio held before, kept in the backup folder, the same on both sides.
  const auto copy_in = [](const Side& side) {
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(side.dir() / "backups"))
      copies.push_back(read_file(entry.path()));
    return copies;
  };
  EXPECT_EQ(copy_in(windows).size(), 1u);
  EXPECT_EQ(copy_in(windows), copy_in(linux_side));
  expect_clean_exchange(windows.radio());
  EXPECT_EQ(memory_of(windows.radio()), memory_of(linux_side.radio()));
  // The same stamp: the same day and the same radio identification.
  EXPECT_EQ(read_file(windows.dir() / name), read_file(linux_side.dir() / name));

  // Read back, into a name that is not ASCII on Windows.
  const std::string windows_name =
      "\xD1\x80\xD0\xB0\xD0\xB4\xD0\xB8\xD0\xBE \xE2\x84\x96"
      "1.pers";
  const ProgramRun read_windows = windows.run("readradio", {windows_name});
  const ProgramRun read_linux = linux_side.run("readradio", {"back.pers"});
  ASSERT_EQ(read_windows.status, 0) << read_windows.err;
  ASSERT_EQ(read_linux.status, 0) << read_linux.err;
  EXPECT_EQ(read_windows.out, "");
  EXPECT_EQ(read_windows.err, "");
  const std::string back = read_file(windows.dir() / windows_name);
  EXPECT_EQ(back.size(), personality_size);
  EXPECT_EQ(back, read_file(linux_side.dir() / "back.pers"));
  EXPECT_EQ(windows.radio().counters().downloads, 3);
  expect_clean_exchange(windows.radio());

  // The report: the same text, with CR LF line ends on Windows, on standard output and in a file.
  const ProgramRun printed_windows = windows.run("printpers", {name});
  const ProgramRun printed_linux = linux_side.run("printpers", {name});
  ASSERT_EQ(printed_windows.status, 0) << printed_windows.err;
  ASSERT_EQ(printed_linux.status, 0) << printed_linux.err;
  EXPECT_NE(printed_linux.out.find("Personality: "), std::string::npos);
  EXPECT_EQ(printed_windows.out, with_crlf(printed_linux.out));
  ASSERT_EQ(windows.run("printpers", {name, "report.txt"}).status, 0);
  EXPECT_EQ(read_file(windows.dir() / "report.txt"), with_crlf(printed_linux.out));

  // The text form: a file exported as on Linux, byte for byte, and imported back into the
  // record (into a name that is not ASCII on Windows); on the console CR LF line ends, and a
  // text saved from there imports too.
  const std::string imported_name = "\xE6\x97\xA0\xE7\xBA\xBF.pers";
  for (Side* side : {&windows, &linux_side}) {
    const ProgramRun exported = side->run("perstool", {"export", name, "text.toml"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    const ProgramRun imported = side->run("perstool", {"import", "text.toml", imported_name});
    ASSERT_EQ(imported.status, 0) << imported.err;
  }
  EXPECT_EQ(read_file(windows.dir() / "text.toml"), read_file(linux_side.dir() / "text.toml"));
  EXPECT_EQ(read_file(windows.dir() / imported_name), read_file(windows.dir() / name));
  EXPECT_EQ(read_file(linux_side.dir() / imported_name), read_file(linux_side.dir() / name));
  const ProgramRun shown_windows = windows.run("perstool", {"export", name});
  const ProgramRun shown_linux = linux_side.run("perstool", {"export", name});
  ASSERT_EQ(shown_windows.status, 0) << shown_windows.err;
  EXPECT_EQ(shown_windows.out, with_crlf(shown_linux.out));
  write_file(windows.dir() / "console.toml", shown_windows.out);
  const ProgramRun from_console =
      windows.run("perstool", {"import", "console.toml", "console.pers"});
  ASSERT_EQ(from_console.status, 0) << from_console.err;
  EXPECT_EQ(read_file(windows.dir() / "console.pers"), read_file(windows.dir() / name));
}

INSTANTIATE_TEST_SUITE_P(Examples, WindowsExample, ::testing::ValuesIn(examples),
                         [](const auto& test_case) {
                           std::string n = test_case.param;
                           return n.substr(0, n.find('.'));
                         });

// ---------------------------------------------------------------------------------------------
// Exit codes of the ways a run ends, with the one line that says why.

struct ExitCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  std::optional<std::string> file;  // written as "x.pers" before the run
  RadioFaults faults;
  int port_offset;  // the Site file names the test's port plus this (100: a port Wine lacks)
  int status;
  const char* out;  // standard output, exactly
  const char* err;  // a part of standard error ("" for none at all)
};

void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << c.name;
}

// A blank 16-channel VHF 150 - 174 personality: the model and band of the radio the cases start.
const std::string a_file = [] {
  std::string bytes(personality_size, '\0');
  Personality p;
  p.set_model_index(1);
  p.set_band_index(1);
  std::copy(p.bytes().begin(), p.bytes().end(), bytes.begin());
  return bytes;
}();

const ExitCase exit_cases[] = {
    {"WriteNoArgument", "writeradio", {}, {}, {}, 0, 1, "", "no Personality file named"},
    {"WriteMissingFile", "writeradio", {"none.pers"}, {}, {}, 0, 1, "", "cannot open none.pers"},
    {"WriteShortFile",
     "writeradio",
     {"x.pers"},
     std::string(3217, '\0'),
     {},
     0,
     3,
     "",
     "3217 bytes long"},
    {"WriteSilentRadio",
     "writeradio",
     {"x.pers"},
     a_file,
     RadioFaults{.silent = true},
     0,
     2,
     "",
     "did not answer the wake-up after 3 attempts"},
    {"WriteNoSuchPort",
     "writeradio",
     {"x.pers"},
     a_file,
     {},
     100,
     2,
     "",
     "cannot be opened: no such device"},
    // The read-back check finds the block the radio stored wrongly.
    {"WriteLoadDiffers",
     "writeradio",
     {"x.pers"},
     a_file,
     RadioFaults{.corrupt_block = 1},
     0,
     5,
     "",
     "load x.pers again"},
    {"ReadNoArgument", "readradio", {}, {}, {}, 0, 1, cannot_open_message, "no file named"},
    {"ReadSilentRadio",
     "readradio",
     {"x.pers"},
     {},
     RadioFaults{.silent = true},
     0,
     2,
     "",
     "did not answer the wake-up"},
    // "H" and 299 characters of the image, then nothing: the time limit of the link.
    {"ReadStalledRadio",
     "readradio",
     {"x.pers"},
     {},
     RadioFaults{.stop_after = 300},
     0,
     2,
     "",
     "the radio stopped sending after 299 of 1024 characters"},
    {"ReadSuspect",
     "readradio",
     {"--retries", "0", "x.pers"},
     {},
     RadioFaults{.noise_every = 50},
     0,
     4,
     "",
     "did not check out"},
    {"PrintWrongLength",
     "printpers",
     {"x.pers"},
     std::string(3219, '\0'),
     {},
     0,
     0,
     "\r\n***  Invalid Personality  *** x.pers\r\n***  File is not a correct Personality  *** "
     "x.pers",
     ""},
    {"PrintMissingFile", "printpers", {"none.pers"}, {}, {}, 0, 1, "", "cannot read personality"},
};

class WindowsExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(WindowsExit, EndsWithItsCodeAndMessage) {
  const ExitCase& c = GetParam();
  SimulatedRadioOptions options;
  options.faults = c.faults;
  Side side(true, options);
  ASSERT_TRUE(side.radio().running()) << side.radio().error();
  if (c.port_offset != 0) write_site_file(side.drive_root(), side.port_number() + c.port_offset);
  if (c.file) write_file(side.dir() / "x.pers", *c.file);

  const ProgramRun run = side.run(c.program, c.args);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(run.out, c.out);
  if (*c.err == '\0') {
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
  // A failed run leaves the file as it was; a load that does not read back right was stamped.
  if (c.file && c.status != 0 && c.status != 5) {
    EXPECT_EQ(read_file(side.dir() / "x.pers"), *c.file)
        << "a failed run leaves the file as it was";
  }
  if (std::string(c.program) == "readradio" && c.status != 0) {
    EXPECT_FALSE(fs::exists(side.dir() / "x.pers"));
    EXPECT_EQ(fs::exists(side.dir() / "x.pers.suspect"), c.status == 4);
  }
  if (c.faults.silent) {
    EXPECT_EQ(side.radio().counters().wake_calls, 3);
  }
  expect_clean_exchange(side.radio());
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsExit, ::testing::ValuesIn(exit_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// ---------------------------------------------------------------------------------------------
// The port itself: one program at a time, and RADIO_COM<n> naming another port.

TEST(WindowsPort, APortInUseIsRefused) {
  SimulatedRadioOptions options;
  options.faults =
      RadioFaults{.silent = true};  // the first reader holds the port for three wake-up calls
  Side side(true, options);
  ASSERT_TRUE(side.radio().running()) << side.radio().error();
  auto first = std::async(std::launch::async, [&] { return side.run("readradio", {"a.pers"}); });
  ASSERT_TRUE(side.radio().wait_until([](const RadioCounters& c) { return c.wake_calls >= 1; }));
  const ProgramRun second = side.run("readradio", {"b.pers"});
  EXPECT_EQ(second.status, 2) << second.err;
  EXPECT_NE(second.err.find("is in use by another program"), std::string::npos) << second.err;
  const ProgramRun held = first.get();
  EXPECT_EQ(held.status, 2) << held.err;
  EXPECT_NE(held.err.find("did not answer the wake-up"), std::string::npos) << held.err;
}

// The radio's end of the line goes away in the middle of a download, as when a USB adapter is
// pulled: the run ends with exit code 2 and writes nothing. (Wine's ReadFile on a pty that was
// hung up returns no data rather than an error, and what the PC had not read yet is lost, so
// here the link's time limit ends the run; a real adapter pulled out gives the read an error,
// and the line its "has gone away".)
TEST(WindowsPort, ALineThatGoesAwayEndsTheRun) {
  SimulatedRadioOptions options;
  options.faults = RadioFaults{.stop_after = 300};
  Side side(true, options);
  ASSERT_TRUE(side.radio().running()) << side.radio().error();
  auto reader = std::async(std::launch::async, [&] { return side.run("readradio", {"x.pers"}); });
  ASSERT_TRUE(
      side.radio().wait_until([](const RadioCounters& c) { return c.characters_sent >= 300; }));
  side.radio().stop();
  const ProgramRun run = reader.get();
  EXPECT_EQ(run.status, 2) << run.err;
  // Under Wine a pty whose other end closed reads as silence, and characters the program had
  // not read yet go with it: on a busy machine the run may not have seen any of the image.
  EXPECT_TRUE(run.err.find("has gone away") != std::string::npos ||
              run.err.find("the radio stopped sending after") != std::string::npos ||
              run.err.find("the radio did not answer the image request") != std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(side.dir() / "x.pers"));
}

TEST(WindowsPort, RadioComNamesAnotherPort) {
  const std::string bytes = example_bytes("vhf4.pers");
  SimulatedRadioOptions options;
  options.channels = 4;
  options.band_index = 0;
  Side side(true, options);
  ASSERT_TRUE(side.radio().running()) << side.radio().error();
  // The Site file says COM1 (or another port of no radio); RADIO_COM1 sends it to the radio's.
  const int other = side.port_number() == 1 ? 2 : 1;
  write_site_file(side.drive_root(), other);
  write_file(side.dir() / "x.pers", bytes);
  const ProgramRun run = side.run(
      "writeradio", {"x.pers"},
      {{"RADIO_COM" + std::to_string(other), "\\\\.\\COM" + std::to_string(side.port_number())}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(side.radio().counters().uploads_completed, 1);
}

// --port names the COM port over the Site file; a text Site file, with the line end a Windows
// editor writes, names it for every run; --list-ports lists the COM ports Windows has.
TEST(WindowsPort, PortOptionTextSiteFileAndTheListOfPorts) {
  SimulatedRadioOptions options;
  options.channels = 4;
  options.band_index = 0;  // vhf4.pers's
  Side side(true, options);
  ASSERT_TRUE(side.radio().running()) << side.radio().error();
  const std::string com = "COM" + std::to_string(side.port_number());
  const int other = side.port_number() == 1 ? 2 : 1;
  write_site_file(side.drive_root(), other);
  write_file(side.dir() / "x.pers", example_bytes("vhf4.pers"));
  const ProgramRun by_option = side.run("writeradio", {"--port", com, "x.pers"});
  EXPECT_EQ(by_option.status, 0) << by_option.err;
  EXPECT_EQ(by_option.err, "");
  EXPECT_EQ(side.radio().counters().uploads_completed, 1);

  write_file(side.drive_root() / "zel" / "zel.ovr", com + "\r\n");
  const ProgramRun by_text = side.run("readradio", {"y.pers"});
  EXPECT_EQ(by_text.status, 0) << by_text.err;
  EXPECT_EQ(by_text.err, "");
  EXPECT_TRUE(fs::exists(side.dir() / "y.pers"));

  const ProgramRun listed = side.run("readradio", {"--list-ports"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  const std::string lines = "\r\n" + listed.out;
  EXPECT_TRUE(lines.find("\r\n" + com + " ") != std::string::npos ||
              lines.find("\r\n" + com + "\r\n") != std::string::npos)
      << listed.out;
  EXPECT_FALSE(fs::exists(side.dir() / "--list-ports"));
}

// The output speed of the pty behind `link`, as the radio's end sees the line.
speed_t line_speed(const fs::path& link) {
  const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return B0;
  termios t{};
  const speed_t speed = ::tcgetattr(fd, &t) == 0 ? cfgetospeed(&t) : B0;
  ::close(fd);
  return speed;
}

// The process whose command line holds `word` (a name no other process has).
pid_t process_with_argument(const std::string& word) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = read_file(entry.path() / "cmdline");
    for (char& c : cmdline) {
      if (c == '\0') c = ' ';
    }
    if (cmdline.find(word) != std::string::npos) return static_cast<pid_t>(std::stol(name));
  }
  return 0;
}

// Ctrl-C (which Wine gives a Windows program for SIGINT) in the middle of a wake-up: the run
// ends cleanly as on Linux (exit 128 + 2, one line), and the port gets back the setting it had
// before the program opened it, instead of keeping 300 baud.
TEST(WindowsPort, CtrlCGivesThePortItsSettingsBack) {
  SimulatedRadioOptions options;
  options.faults = RadioFaults{.silent = true};
  Side side(true, options);
  ASSERT_TRUE(side.radio().running()) << side.radio().error();
  const speed_t before = line_speed(side.link());
  ASSERT_NE(before, B300);
  const std::string name = "interrupted_" + std::to_string(::getpid()) + ".pers";
  auto reader = std::async(std::launch::async, [&] { return side.run("readradio", {name}); });
  ASSERT_TRUE(side.radio().wait_until([](const RadioCounters& c) { return c.wake_calls >= 1; }));
  EXPECT_EQ(line_speed(side.link()), B300);
  const pid_t pid = process_with_argument(name);
  ASSERT_NE(pid, 0);
  ::kill(pid, SIGINT);
  const ProgramRun run = reader.get();
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_NE(run.err.find("readradio: interrupted by Ctrl-C while reading the radio on COM"),
            std::string::npos)
      << run.err;
  EXPECT_LT(side.radio().counters().wake_calls, 3) << "the run went on after Ctrl-C";
  EXPECT_EQ(line_speed(side.link()), before);
  EXPECT_FALSE(fs::exists(side.dir() / name));
}

// Without RADIO_DRIVE_ROOT the Site file is \zel\zel.ovr on the root of the current drive. The
// program runs in a folder of the prefix's drive C:, whose root is the prefix's drive_c.
TEST(WindowsPort, SiteFileOnTheRootOfTheCurrentDrive) {
  SimulatedRadioOptions options;
  options.channels = 4;
  options.band_index = 0;
  Side side(true, options);
  ASSERT_TRUE(side.radio().running()) << side.radio().error();
  const fs::path drive_c = fs::path(required_env("WINEPREFIX")) / "drive_c";
  const fs::path work = drive_c / ("radioprog_site_" + std::to_string(::getpid()));
  fs::create_directories(work);
  ASSERT_FALSE(fs::exists(drive_c / "zel")) << "left from another run";
  write_site_file(drive_c, side.port_number());
  write_file(work / "x.pers", example_bytes("vhf4.pers"));
  std::map<std::string, std::string> env{{"RADIO_DRIVE_ROOT", ""}, {"WINEDEBUG", "-all"}};
  for (int n = 1; n <= wine_port_count; ++n)
    env.emplace("RADIO_COM" + std::to_string(n), "");
  const ProgramRun run =
      run_program(RADIOPROG_WINDOWS_EMULATOR,
                  {(fs::path(RADIOPROG_WINDOWS_BIN_DIR) / "writeradio.exe").string(), "x.pers"},
                  work, env, run_limit);
  fs::remove_all(drive_c / "zel");
  fs::remove_all(work);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(side.radio().counters().uploads_completed, 1);
}

// A Ctrl-C right after the upload, as the read-back check begins. The line (a pty under Wine,
// like a USB adapter with a big buffer) takes the characters much faster than a real line would
// send them; the wait for them to leave must end with the stop request, not after the time the
// whole image takes at 1200 baud (about 30 seconds more for a 128-channel radio).
TEST(WindowsPort, CtrlCAfterTheUploadEndsTheRunAtOnce) {
  SimulatedRadioOptions options;
  options.channels = 128;
  Side side(true, options);
  ASSERT_TRUE(side.radio().running()) << side.radio().error();
  const std::string name = "uploaded_" + std::to_string(::getpid()) + ".pers";
  write_file(side.dir() / name, example_bytes("vhf128.pers"));
  auto loader = std::async(std::launch::async, [&] { return side.run("writeradio", {name}); });
  ASSERT_TRUE(side.radio().wait_until(
      [](const RadioCounters& c) { return c.uploads_completed == 1; }, std::chrono::seconds(60)));
  const pid_t pid = process_with_argument(name);
  ASSERT_NE(pid, 0);
  const auto signalled = std::chrono::steady_clock::now();
  ::kill(pid, SIGINT);
  const ProgramRun run = loader.get();
  const auto taken = std::chrono::steady_clock::now() - signalled;
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_NE(run.err.find("interrupted by Ctrl-C"), std::string::npos) << run.err;
  // Far from the half minute the fault took; a slow machine still ends it within seconds.
  EXPECT_LT(taken, std::chrono::seconds(15)) << "Ctrl-C was not seen until the line time passed";
  EXPECT_EQ(side.radio().counters().downloads, 1) << "the read before the load alone";
}

// ---------------------------------------------------------------------------------------------
// What Windows itself brings.

// writeradio and readradio name the Windows defaults in their help.
TEST(WindowsHelp, TheDefaultsAreWindowsOwn) {
  const TempDir dir;
  for (const char* program : {"writeradio", "readradio"}) {
    const ProgramRun help =
        run_program(RADIOPROG_WINDOWS_EMULATOR, Side::wine_command(program, {"--help"}), dir.path(),
                    {{"WINEDEBUG", "-all"}}, run_limit);
    EXPECT_EQ(help.status, 0) << program;
    EXPECT_NE(help.out.find("the device of COM port n (default \\\\.\\COM<n>)"), std::string::npos)
        << program << ": " << help.out;
    EXPECT_NE(help.out.find("(default \\, the root of the current drive)"), std::string::npos)
        << program << ": " << help.out;
    EXPECT_NE(help.out.find("zel\\zel.ovr"), std::string::npos) << program;
    EXPECT_NE(help.out.find("%LOCALAPPDATA%\\radioprog\\backups"), std::string::npos) << program;
    EXPECT_EQ(help.out.find("XDG_DATA_HOME/radioprog/backups"), std::string::npos) << program;
    EXPECT_EQ(help.out.find("/dev/ttyS"), std::string::npos) << program;
  }
}

// A FIFO named as a file is refused at once and in the words the Linux programs use: neither
// read (writeradio would wait for ever on it), nor replaced by a file (readradio), nor taken as
// the Site file. (Wine shows a FIFO of its host as no file at all.)
TEST(WindowsNotRegularFiles, RefusedAsOnLinux) {
  Side side(true, {});
  ASSERT_TRUE(side.radio().running()) << side.radio().error();
  ASSERT_EQ(::mkfifo((side.dir() / "fifo").c_str(), 0600), 0);
  const struct {
    const char* program;
    int status;
    const char* message;
  } cases[] = {
      {"writeradio", 1, "writeradio: cannot load fifo: it is a FIFO, not a regular file"},
      {"printpers", 1,
       "printpers: cannot read personality file \"fifo\": it is a FIFO, not a "
       "regular file"},
      {"readradio", 1, "readradio: cannot write fifo: \"fifo\" is a FIFO, not a regular file"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = side.run(c.program, {"fifo"});
    ASSERT_FALSE(run.timed_out) << c.program;
    EXPECT_EQ(run.status, c.status) << c.program << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.program << ": " << run.err;
    struct stat status {};
    EXPECT_TRUE(::stat((side.dir() / "fifo").c_str(), &status) == 0 && S_ISFIFO(status.st_mode))
        << c.program << ": the FIFO is still there";
  }
  EXPECT_EQ(side.radio().counters().characters_received, 0u);

  // The Site file a FIFO: taken as missing, so COM1, which here is the radio's port.
  const fs::path site = side.drive_root() / "zel" / "zel.ovr";
  fs::remove(site);
  ASSERT_EQ(::mkfifo(site.c_str(), 0600), 0);
  const ProgramRun read =
      side.run("readradio", {"radio.pers"},
               {{"RADIO_COM1", "\\\\.\\COM" + std::to_string(side.port_number())}});
  ASSERT_FALSE(read.timed_out);
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_NE(read.err.find("zel.ovr is a FIFO, not a regular file; it is taken as missing"),
            std::string::npos)
      << read.err;
}

// "month:day:years since 1900" of the moment `offset` from now, as a clock of that offset from
// UTC shows it.
std::string date_at_offset(std::chrono::hours offset) {
  const std::time_t shifted = std::time(nullptr) + std::chrono::seconds(offset).count();
  std::tm date{};
  ::gmtime_r(&shifted, &date);
  return std::to_string(date.tm_mon + 1) + ":" + std::to_string(date.tm_mday) + ":" +
         std::to_string(date.tm_year);
}

// The load's date stamp is the local date. A TZ in the Area/City form, which the C runtime reads
// as UTC, leaves the local time to the system (Wine takes the system's time zone from TZ); a
// TZ in the runtime's own form is the runtime's. The two far zones between them are on another
// date than UTC at every hour of the day, so a UTC date fails one of them whenever the test runs.
TEST(WindowsStamp, TheDateIsTheLocalDate) {
  const struct {
    const char* tz;
    std::chrono::hours offset;  // from UTC, all year
  } cases[] = {
      {"Pacific/Kiritimati", std::chrono::hours(14)},
      {"Pacific/Pago_Pago", std::chrono::hours(-11)},
      {"XYZ-14", std::chrono::hours(14)},  // the runtime's form: 14 hours east
  };
  SimulatedRadioOptions options;
  options.channels = 4;
  options.band_index = 0;  // vhf4.pers's
  Side side(true, options);
  ASSERT_TRUE(side.radio().running()) << side.radio().error();
  for (const auto& c : cases) {
    write_file(side.dir() / "x.pers", example_bytes("vhf4.pers"));
    const std::string before = date_at_offset(c.offset);
    const ProgramRun run = side.run("writeradio", {"--no-verify", "x.pers"}, {{"TZ", c.tz}});
    const std::string after = date_at_offset(c.offset);
    ASSERT_EQ(run.status, 0) << c.tz << ": " << run.err;
    const std::string bytes = read_file(side.dir() / "x.pers");
    ASSERT_EQ(bytes.size(), personality_size);
    Personality stamped;
    std::copy(bytes.begin(), bytes.end(), stamped.bytes().begin());
    const std::string date(stamped.last_used());
    EXPECT_TRUE(date == before || date == after) << c.tz << ": " << date << ", not " << before;
  }
}

// What Wine's console showed on the terminal, without its cursor and erase sequences, and
// without spaces (which it may draw as cursor moves).
std::string console_text(const std::string& terminal) {
  std::string text;
  for (std::size_t i = 0; i < terminal.size(); ++i) {
    if (terminal[i] == '\x1b' && i + 1 < terminal.size() && terminal[i + 1] == '[') {
      i += 2;
      while (i < terminal.size() && (terminal[i] < 0x40 || terminal[i] > 0x7e))
        ++i;
      continue;
    }
    if (terminal[i] != ' ') text += terminal[i];
  }
  return text;
}

// A Windows program on the console (its standard output and error the terminal that Wine's
// console draws on, in UTF-8), in the side's folder.
ProgramRun run_on_console(const Side& side, const std::vector<std::string>& command) {
  return testing_support::run_on_terminal(RADIOPROG_WINDOWS_EMULATOR, command, side.dir(),
                                          side.wine_env({{"LC_ALL", "C.UTF-8"}}), run_limit);
}

// File names that are not ASCII show as themselves on the console, in the report's header and
// in the messages; the console's code page is what it was once the program has ended.
TEST(WindowsConsole, NamesInAnyLanguageShowAsThemselves) {
  Side side(true, {});
  const std::string name = "Z\xC3\xBCrich \xE6\x97\xA0\xE7\xBA\xBF.pers";
  write_file(side.dir() / name, example_bytes("vhf4.pers"));

  const ProgramRun report = run_on_console(side, Side::wine_command("printpers", {name}));
  EXPECT_EQ(report.status, 0);
  EXPECT_NE(console_text(report.out).find("Personality:Z\xC3\xBCrich\xE6\x97\xA0\xE7\xBA\xBF.pers"),
            std::string::npos)
      << report.out;
  const ProgramRun message =
      run_on_console(side, Side::wine_command("writeradio", {"Z\xC3\xBCrich-none.pers"}));
  EXPECT_EQ(message.status, 1);
  EXPECT_NE(console_text(message.out).find("cannotopenZ\xC3\xBCrich-none.pers"), std::string::npos)
      << message.out;

  // The console's code page before and after a run, as cmd's chcp tells it.
  std::string printpers = (fs::path(RADIOPROG_WINDOWS_BIN_DIR) / "printpers.exe").string();
  for (char& c : printpers) {
    if (c == '/') c = '\\';
  }
  const ProgramRun cmd =
      run_on_console(side, {"cmd", "/c", "chcp & Z:" + printpers + " \"" + name + "\" & chcp"});
  const std::string shown = console_text(cmd.out);
  const std::string page = "Activecodepage:";
  const auto first = shown.find(page);
  const auto second = shown.find(page, first + 1);
  ASSERT_NE(second, std::string::npos) << cmd.out;
  EXPECT_EQ(shown.substr(first, shown.find_first_of("\r\n", first) - first),
            shown.substr(second, shown.find_first_of("\r\n", second) - second));
}

}  // namespace
}  // namespace radioprog
