// Runs the real readradio program (from RADIOPROG_BIN_DIR) against a simulated radio on a
// pseudo-terminal and checks its exit code, its messages, the file it leaves and what the
// radio heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "codec/image_decoder.hpp"
#include "format/personality.hpp"
#include "format/radio_image.hpp"
#include "link/radio_link.hpp"
#include "radiosim/radio_memory.hpp"
#include "radiosim/simulated_radio.hpp"
#include "tests/program_run.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;
using testing_support::program_path;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::TempDir;
using testing_support::write_file;

// The trailing space and the missing line end are part of the message: the tests compare the whole
// of standard output with this text, so trimming it fails each run that ends with exit code 1.
constexpr const char* cannot_open_message =
    " file could not be opened, input filename to write radio data. ";

// A radio memory in which nearly every byte differs from its neighbours, so that a character
// lost, doubled or moved on the way shows in the decoded file; the header keeps the model, the
// checksum is valid.
RadioImage patterned_memory(int channels) {
  // Start from a complete image, because the loop below leaves the first 16 bytes as they are.
  RadioImage image = fresh_radio_image(channels, 3);
  const std::size_t size = memory_size_for_channels(channels);
  // The cast keeps the low 8 bits, so neighbours differ by 37 modulo 256 and, 37 being odd, a
  // value comes back only after 256 bytes: byte 16 gets 603 mod 256 = 91, byte 17 gets 640 mod 256
  // = 128. The bound k + 2 < size leaves the last two bytes alone.
  for (std::size_t k = 16; k + 2 < size; ++k)
    image.set_byte(k, static_cast<std::uint8_t>(k * 37 + 11));
  // Bytes 5 and 13 lie below 16, outside the pattern, so these header settings have to be made by
  // hand.
  image.set_byte(5, 0xA8);     // option select 2, on-hook on the receive channel
  image.set_u16_be(13, 1500);  // scan hang time
  // This comes last: a byte changed after it would leave the stored checksum wrong, and the tests
  // would then see a bad download where they expect a good one.
  store_image_checksum(image, model_index_for_channels(channels));
  return image;
}

// The iterator form keeps zero bytes, which a conversion from a C string would stop at.
std::string personality_text(const Personality& p) {
  return std::string(p.bytes().begin(), p.bytes().end());
}

// What the radio with `memory` ought to give: its image decoded, with no identification.
std::string expected_file(const RadioImage& memory) {
  // The RadioId stays empty because readradio does not ask for the identification; ReadradioSaves
  // checks that id_reads is 0.
  return personality_text(personality_from_image(memory, RadioId{}));
}

// Names without their folder, in a set, so that a comparison does not depend on the order in which
// the directory lists them. A subfolder counts as an entry too, but its contents do not.
std::set<std::string> entries_of(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// Index and values of the first byte where two files differ, for a readable failure.
std::string first_difference(const std::string& got, const std::string& want) {
  // The lengths go first because the three-iterator std::mismatch below reads as many bytes of
  // `want` as `got` has, and would run past the end of a shorter `want`.
  if (got.size() != want.size())
    return "length " + std::to_string(got.size()) + ", want " + std::to_string(want.size());
  const auto at = std::mismatch(got.begin(), got.end(), want.begin());
  if (at.first == got.end()) return "equal";
  const auto offset = static_cast<std::size_t>(at.first - got.begin());
  // The casts to unsigned char print a byte as 0 to 255; a plain char may be signed and would show
  // 0xA8 as -88.
  return "byte " + std::to_string(offset) + " is " +
         std::to_string(static_cast<unsigned char>(*at.first)) + ", want " +
         std::to_string(static_cast<unsigned char>(*at.second));
}

// Both lists are gathered by the simulated radio during the run, so this belongs after the program
// has ended. The lists are printed on failure to show what went wrong on the line.
void expect_clean_exchange(const SimulatedRadio& radio) {
  EXPECT_TRUE(radio.line_setting_errors().empty())
      << ::testing::PrintToString(radio.line_setting_errors());
  EXPECT_TRUE(radio.protocol_errors().empty()) << ::testing::PrintToString(radio.protocol_errors());
}

// One run of readradio in a fresh folder, against a radio of its own.
class ReadradioRun {
 public:
  // Members are built in the order of their declaration, so the three folders exist before the
  // radio starts and are removed after it is gone. The caller checks radio().running() before the
  // first run.
  explicit ReadradioRun(SimulatedRadioOptions options) : radio_(std::move(options)) {}

  SimulatedRadio& radio() { return radio_; }
  const fs::path& dir() const { return work_.path(); }
  const fs::path& drive_root() const { return drive_.path(); }
  const fs::path& backup_dir() const { return backups_.path(); }

  // The environment that points COM1 at the radio; `site_port` other than 1 writes a Site file
  // naming that port and points only that port at the radio.
  testing_support::ProgramRun run(const std::vector<std::string>& args, int site_port = 1,
                                  const std::map<std::string, std::string>& more_env = {}) {
    // An empty value removes the variable, so a RADIO_TRACE set in the shell that runs the tests
    // does not reach the program. The backup folder is this object's own, which lets a test count
    // the copies of one run.
    std::map<std::string, std::string> env{{"RADIO_DRIVE_ROOT", drive_.path().string()},
                                           {"RADIO_TRACE", ""},
                                           {"RADIO_COM1", radio_.device_path()},
                                           {"RADIO_BACKUP_DIR", backups_.path().string()}};
    // Applied over the defaults, so a case can replace one of them, as the rows with an unusable
    // RADIO_BACKUP_DIR do. The port settings for a Site file come later and win over both.
    for (const auto& [name, value] : more_env)
      env[name] = value;
    if (site_port != 1) {
      fs::create_directories(drive_.path() / "zel");
      // Twelve zero bytes with the port number as a raw byte at offset 8, not as a digit: for
      // site_port 2 that byte is 2, and RADIO_COM2 then names the radio's device.
      std::string site(12, '\0');
      site[8] = static_cast<char>(site_port);
      write_file(drive_.path() / "zel" / "zel.ovr", site);
      // COM1 now names a path that does not exist, so a program that ignored the Site file and
      // took COM1 would fail instead of passing by luck.
      env["RADIO_COM1"] = (drive_.path() / "no-such-port").string();
      env["RADIO_COM" + std::to_string(site_port)] = radio_.device_path();
    }
    return run_program(program_path("readradio"), args, work_.path(), env);
  }

 private:
  // Separate folders keep the Site file and the backups out of the working folder, so
  // entries_of(dir()) lists just what the run was given or left there.
  TempDir work_;
  TempDir drive_;
  TempDir backups_;
  SimulatedRadio radio_;
};

// A Personality file from before: a loaded 4-channel radio's, stamped with its id "12".
const std::string file_from_before = [] {
  Personality p;
  // The model index and the id both show up in the name of the backup copy: index 3 with id "12"
  // gives "12-4ch-replaced.pers" after the time.
  p.set_model_index(3);
  p.set_software_id('1', '2');
  return std::string(p.bytes().begin(), p.bytes().end());
}();

// ---------------------------------------------------------------------------------------------
// Exit codes, one case per way a read can end.

struct ExitCase {
  const char* name;
  std::vector<std::string> args;
  RadioFaults faults;
  std::optional<std::string> existing;  // content of out.pers before the run
  // In these rows 0 means saved, 1 a file that cannot be written, 2 a radio that stayed silent or
  // stopped midway, and 4 a download still bad after the retries.
  int status;
  // What the working folder holds afterwards: nothing at all, the earlier out.pers byte for byte,
  // the decoded memory as the single file, or out.pers.suspect alone. A row with `unchanged` must
  // set `existing`, which the test reads without checking.
  enum class Output { none, unchanged, decoded, suspect } output;
  // False in the rows that end with exit code 1: a name that cannot be written is refused before a
  // character goes to the radio.
  bool radio_contacted;
};

using Output = ExitCase::Output;

// Test names and failure messages show a case by its name.
void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << c.name;
}

// A row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
const ExitCase exit_cases[] = {
    {"Saved", {"out.pers"}, {}, std::nullopt, 0, Output::decoded, true},
    {"NoArgument", {}, {}, std::nullopt, 1, Output::none, false},
    {"EmptyArgument", {""}, {}, std::nullopt, 1, Output::none, false},
    {"MissingDirectory", {"nodir/out.pers"}, {}, std::nullopt, 1, Output::none, false},
    {"NameIsADirectory", {"."}, {}, std::nullopt, 1, Output::none, false},
    {"SilentRadio", {"out.pers"}, RadioFaults{.silent = true}, std::nullopt, 2, Output::none, true},
    // "H" and 299 characters of the image, then nothing: the link gives up after its limit.
    {"StalledDownloadLeavesTheOldFile",
     {"out.pers"},
     RadioFaults{.stop_after = 300},
     file_from_before,
     2,
     Output::unchanged,
     true},
    {"StalledDownloadCreatesNoFile",
     {"out.pers"},
     RadioFaults{.stop_after = 300},
     std::nullopt,
     2,
     Output::none,
     true},
    // Still bad after two retries: saved beside the file, never as it.
    {"BadChecksumIsSavedAsSuspect",
     {"out.pers"},
     RadioFaults{.bad_checksum = true},
     std::nullopt,
     4,
     Output::suspect,
     true},
    {"NoiseIsSavedAsSuspect",
     {"out.pers"},
     RadioFaults{.noise_every = 50},
     std::nullopt,
     4,
     Output::suspect,
     true},
    {"SuspectLeavesTheOldFile",
     {"out.pers"},
     RadioFaults{.bad_checksum = true},
     file_from_before,
     4,
     Output::unchanged,
     true},
};

class ReadradioExit : public ::testing::TestWithParam<ExitCase> {};

// Each row gets a fresh 16-channel radio with the row's faults, and the test then checks the same
// four things: exit code, messages, files left and what the radio counted.
TEST_P(ReadradioExit, EndsWithItsCodeMessageAndFile) {
  const ExitCase& c = GetParam();
  const RadioImage memory = patterned_memory(16);
  SimulatedRadioOptions options;
  options.memory = memory;
  options.faults = c.faults;
  ReadradioRun run(options);
  ASSERT_TRUE(run.radio().running()) << run.radio().error();
  const fs::path out = run.dir() / "out.pers";
  // The earlier file is a real Personality file, so the rows that have one need no --force to get
  // as far as the radio.
  if (c.existing) write_file(out, *c.existing);

  const auto result = run.run(c.args);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, c.status) << result.err;

  // The message on standard output belongs to exit code 1 alone; the reason goes to stderr.
  EXPECT_EQ(result.out, c.status == 1 ? std::string(cannot_open_message) : std::string());
  if (c.status == 0) {
    EXPECT_EQ(result.err, "") << "progress is shown only on a terminal";
  } else {
    EXPECT_NE(result.err, "");
  }

  const std::set<std::string> entries = entries_of(run.dir());
  switch (c.output) {
    case Output::none:
      // An empty folder also rules out a leftover temporary file or an out.pers.suspect that was
      // not asked for.
      EXPECT_TRUE(entries.empty()) << ::testing::PrintToString(entries);
      break;
    case Output::unchanged:
      EXPECT_EQ(entries.count("out.pers"), 1u);
      // The backup copies go to a folder of their own and do not count here.
      EXPECT_EQ(entries.size(), c.status == 4 ? 2u : 1u) << "and out.pers.suspect for exit 4";
      EXPECT_EQ(read_file(out), *c.existing);
      break;
    case Output::decoded: {
      EXPECT_EQ(entries, std::set<std::string>{"out.pers"});
      const std::string got = read_file(out);
      // Compared inside EXPECT_TRUE so that a failure names the first differing byte instead of
      // printing two whole binary files.
      EXPECT_TRUE(got == expected_file(memory)) << first_difference(got, expected_file(memory));
      break;
    }
    case Output::suspect:
      EXPECT_EQ(entries, std::set<std::string>{"out.pers.suspect"});
      // Only the size is checked, since the faults damage the download: even a suspect file has
      // the full length of a Personality file.
      EXPECT_EQ(read_file(run.dir() / "out.pers.suspect").size(), personality_size);
      break;
  }

  const RadioCounters counters = run.radio().counters();
  if (c.radio_contacted) {
    // At least one, not exactly one, because the silent radio is called three times; that exact
    // count is checked below.
    EXPECT_GE(counters.wake_calls, 1);
  } else {
    EXPECT_EQ(counters.characters_received, 0u) << "the radio is not read for a file that "
                                                   "cannot be written";
  }
  if (c.faults.silent) {
    EXPECT_EQ(counters.wake_calls, 3);
  }
  if (c.status == 0 || c.status == 4) {
    // A download that does not check out is tried twice more.
    const int downloads = c.status == 0 ? 1 : 3;
    // The program may exit before the simulated radio has handled its last characters, so the test
    // waits for the count instead of reading it at once. Exit 0 expects 1 ended exchange; exit 4
    // expects 3, the first download and two retries.
    EXPECT_TRUE(run.radio().wait_until([&](const RadioCounters& k) {
      return k.exchanges_ended == downloads;
    })) << "each download ends with \"G9\"";
    EXPECT_EQ(run.radio().counters().downloads, downloads);
  }
  expect_clean_exchange(run.radio());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadradioExit, ::testing::ValuesIn(exit_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------------------------
// Successful reads of both image sizes, with the Site file, an existing file and a second
// argument.

struct SavedCase {
  const char* name;
  int channels;
  // The port written in the Site file; 1 means no Site file and the radio on COM1.
  int site_port;
  std::optional<std::size_t> existing_size;  // a file of this many bytes is there before
  std::vector<std::string> args;
};

// The existing files are 5000 and 100 bytes long, on either side of a Personality file's 3218: the
// first shows that no old tail is left behind, the second that the file grows. Neither is a
// Personality file, hence --force in those rows.
const SavedCase saved_cases[] = {
    {"SixteenChannels", 16, 1, std::nullopt, {"radio.pers"}},
    {"HundredTwentyEightChannelsOnTheSitePort",
     128,
     2,
     5000,
     {"--force", "radio.pers", "ignored.pers"}},
    {"FourChannelsOverAShortFile", 4, 1, 100, {"--force", "radio.pers", "ignored.pers"}},
};

void PrintTo(const SavedCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadradioSaves : public ::testing::TestWithParam<SavedCase> {};

TEST_P(ReadradioSaves, FileIsTheRadiosMemoryDecoded) {
  const SavedCase& c = GetParam();
  const RadioImage memory = patterned_memory(c.channels);
  SimulatedRadioOptions options;
  options.memory = memory;
  ReadradioRun run(options);
  ASSERT_TRUE(run.radio().running()) << run.radio().error();
  // The simulated radio works out its channel count from the memory it was given; if that went
  // wrong, the model checks below would mean nothing.
  ASSERT_EQ(run.radio().channels(), c.channels);
  const fs::path out = run.dir() / "radio.pers";
  if (c.existing_size) write_file(out, std::string(*c.existing_size, 'x'));

  const auto result = run.run(c.args, c.site_port);
  ASSERT_FALSE(result.timed_out);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");

  const std::string got = read_file(out);
  // This has to be an ASSERT: the copy below writes into a fixed-size array, and a longer file
  // would run past its end.
  ASSERT_EQ(got.size(), personality_size);
  EXPECT_TRUE(got == expected_file(memory)) << first_difference(got, expected_file(memory));
  Personality::Bytes bytes{};
  std::copy(got.begin(), got.end(), bytes.begin());
  const Personality read(bytes);
  EXPECT_EQ(read.model_index(), model_index_for_channels(c.channels));
  EXPECT_EQ(read.last_used(), "");
  EXPECT_EQ(read.software_id(), "");
  EXPECT_EQ(entries_of(run.dir()), std::set<std::string>{"radio.pers"})
      << "the second argument names nothing, and no temporary file is left";

  // Wait for the end of the exchange before taking the counters, or characters still on their way
  // could be missing from them.
  ASSERT_TRUE(
      run.radio().wait_until([](const RadioCounters& k) { return k.exchanges_ended == 1; }));
  const RadioCounters counters = run.radio().counters();
  EXPECT_EQ(counters.wake_calls, 1);
  EXPECT_EQ(counters.downloads, 1);
  EXPECT_EQ(counters.id_reads, 0) << "the reader never asks for the identification";
  // Each byte of memory travels as two characters after the single "H": 512 bytes give 1025
  // characters and 2048 bytes give 4097.
  EXPECT_EQ(counters.characters_sent, 1 + 2 * memory_size_for_channels(c.channels))
      << "\"H\", then 1024 or 4096 characters";
  expect_clean_exchange(run.radio());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadradioSaves, ::testing::ValuesIn(saved_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------------------------
// The port named on the command line, and a command line that names no file.

TEST(ReadradioPort, PortNamesTheDeviceOverTheSiteFile) {
  const RadioImage memory = patterned_memory(16);
  SimulatedRadioOptions options;
  options.memory = memory;
  SimulatedRadio radio(options);
  ASSERT_TRUE(radio.running()) << radio.error();
  TempDir work;
  TempDir drive;
  fs::create_directories(drive.path() / "zel");
  // Here the Site file is text that names the port, unlike the 12-byte form ReadradioRun writes.
  write_file(drive.path() / "zel" / "zel.ovr", "COM3\n");
  // RADIO_COM1 is removed and COM3, the Site file's port, leads to a path that does not exist, so
  // --port is the one setting here that names the radio's device.
  const auto result = run_program(program_path("readradio"),
                                  {"--port", radio.device_path(), "radio.pers"}, work.path(),
                                  {{"RADIO_DRIVE_ROOT", drive.path().string()},
                                   {"RADIO_TRACE", ""},
                                   {"RADIO_COM1", ""},
                                   {"RADIO_COM3", (drive.path() / "no-such-port").string()}});
  ASSERT_FALSE(result.timed_out);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read_file(work.path() / "radio.pers"), expected_file(memory));
  expect_clean_exchange(radio);
}

TEST(ReadradioPort, NoFileNamedGivesTheMessageAndTheUsageLine) {
  TempDir work;
  TempDir drive;
  // No radio is started: the command line is refused before one is needed.
  const auto result = run_program(program_path("readradio"), {}, work.path(),
                                  {{"RADIO_DRIVE_ROOT", drive.path().string()}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, cannot_open_message) << "exactly as a front end reads it";
  const std::string usage =
      "Usage: readradio [options] [--] FILE [IGNORED]\n"
      "Try 'readradio --help' for more information.\n";
  // Without this guard the subtraction below would wrap round for a shorter text, and substr would
  // throw instead of reporting a failed check.
  ASSERT_GT(result.err.size(), usage.size());
  EXPECT_EQ(result.err.rfind("readradio: cannot write (no file named): ", 0), 0u) << result.err;
  EXPECT_EQ(result.err.substr(result.err.size() - usage.size()), usage) << result.err;
  // One line for the reason and two for the usage; a third message, or a reason split over two
  // lines, would change the count.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 3) << result.err;
}

// ---------------------------------------------------------------------------------------------
// Nothing is overwritten without a copy: a Personality file that the read replaces is kept in
// the backup folder first (its copy named on standard error); anything else is replaced only
// with --force.

TEST(ReadradioReplaces, APersonalityFileIsKeptAnythingElseOnlyWithForce) {
  // With no id set, the copy's name has "noid" in the place of the id, and model index 1 gives
  // "16ch".
  const std::string never_stamped = [] {
    Personality p;
    p.set_model_index(1);
    return std::string(p.bytes().begin(), p.bytes().end());
  }();
  // This text is 50 bytes long (23 for the first line, 27 for the second), and the expected
  // message below quotes that number, so the two must change together.
  const std::string text_form = "band = \"UHF 440 - 470\"\nmodel = \"16 Channel Radio\"\n";
  enum class After { replaced, unchanged };
  const struct {
    const char* name;
    std::optional<std::string> existing;
    std::vector<std::string> args;
    // Laid over the environment ReadradioRun builds; /dev/null/backups cannot be created because
    // /dev/null is not a folder.
    std::map<std::string, std::string> env;
    int status;
    std::string err;  // all of standard error; "<copy>" stands for the copy's path
    After after;
    // A piece of a regular expression, so the dot in the name is escaped.
    const char* copy;  // the copy's name after the time; "": none
  } cases[] = {
      {"a Personality file",
       file_from_before,
       {"out.pers"},
       {},
       0,
       "readradio: the previous out.pers is kept in <copy>\n",
       After::replaced,
       "12-4ch-replaced\\.pers"},
      {"a Personality file never stamped",
       never_stamped,
       {"out.pers"},
       {},
       0,
       "readradio: the previous out.pers is kept in <copy>\n",
       After::replaced,
       "noid-16ch-replaced\\.pers"},
      {"a text form",
       text_form,
       {"out.pers"},
       {},
       1,
       "readradio: out.pers is not a Personality file (it is 50 bytes long; a Personality file "
       "is exactly 3218), so it is not replaced unless the read is forced; the radio was not "
       "read\n",
       After::unchanged,
       ""},
      {"an empty file",
       std::string(),
       {"out.pers"},
       {},
       1,
       "readradio: out.pers is not a Personality file (it is 0 bytes long; a Personality file is "
       "exactly 3218), so it is not replaced unless the read is forced; the radio was not read\n",
       After::unchanged,
       ""},
      {"a text form, with --force",
       text_form,
       {"--force", "out.pers"},
       {},
       0,
       "",
       After::replaced,
       ""},
      {"a Personality file, a backup folder that cannot be made",
       file_from_before,
       {"out.pers"},
       {{"RADIO_BACKUP_DIR", "/dev/null/backups"}},
       1,
       "readradio: cannot keep a copy of out.pers before it is replaced: cannot create the "
       "backup folder /dev/null/backups: Not a directory; the radio was not read\n",
       After::unchanged,
       ""},
      {"no file there, a backup folder that cannot be made",
       std::nullopt,
       {"out.pers"},
       {{"RADIO_BACKUP_DIR", "/dev/null/backups"}},
       0,
       "",
       After::replaced,
       ""},
  };
  // Every row has its own radio and folders, so a file or copy from one row cannot be seen by the
  // next. A failed ASSERT ends the whole test, the remaining rows included.
  for (const auto& c : cases) {
    const RadioImage memory = patterned_memory(16);
    SimulatedRadioOptions options;
    options.memory = memory;
    ReadradioRun run(options);
    ASSERT_TRUE(run.radio().running()) << run.radio().error();
    const fs::path out = run.dir() / "out.pers";
    if (c.existing) write_file(out, *c.existing);

    const auto result = run.run(c.args, 1, c.env);
    ASSERT_FALSE(result.timed_out) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.err;
    EXPECT_EQ(result.out, c.status == 1 ? std::string(cannot_open_message) : std::string())
        << c.name;
    const std::set<std::string> copies = entries_of(run.backup_dir());
    std::string err = c.err;
    // The copy's name holds the time of the run and cannot be written in the table, so the path
    // found in the backup folder is put in for the six characters of "<copy>". The count is
    // asserted first because begin() of an empty set must not be dereferenced.
    if (const auto at = err.find("<copy>"); at != std::string::npos) {
      ASSERT_EQ(copies.size(), 1u) << c.name;
      err.replace(at, 6, (run.backup_dir() / *copies.begin()).string());
    }
    EXPECT_EQ(result.err, err) << c.name;
    if (c.after == After::replaced) {
      EXPECT_EQ(read_file(out), expected_file(memory)) << c.name;
    } else {
      // Rows marked unchanged all have an existing file, so the dereference holds; the row without
      // a file is marked replaced.
      EXPECT_EQ(read_file(out), *c.existing) << c.name;
      EXPECT_EQ(run.radio().counters().characters_received, 0u) << c.name << ": not read";
    }
    // No copy is expected in the refused rows, where nothing is replaced, nor for the text form
    // replaced with --force, nor where no file was there.
    if (*c.copy == '\0') {
      EXPECT_TRUE(copies.empty()) << c.name;
    } else {
      ASSERT_EQ(copies.size(), 1u) << c.name;
      // regex_match has to match the whole name: eight digits, "T", six digits, "Z-" and then the
      // row's ending, so extra text at either end fails.
      EXPECT_TRUE(std::regex_match(*copies.begin(),
                                   std::regex(std::string("[0-9]{8}T[0-9]{6}Z-") + c.copy)))
          << c.name << ": " << *copies.begin();
      // The copy must hold the old file's bytes, not those just read from the radio, which shows
      // it was made from the file before the replacement.
      EXPECT_EQ(read_file(run.backup_dir() / *copies.begin()), *c.existing) << c.name;
    }
  }
}

}  // namespace
}  // namespace radioprog
