// A load that can be trusted, end to end: the real writeradio and readradio (from
// RADIOPROG_BIN_DIR) against the simulated radio on a pseudo-terminal, in the ways a radio, a
// line or a technician can spoil a run: characters left over on the line, noise, a radio that
// stores a block wrongly or changes bytes by itself, a model that does not fit, a download that
// does not check out, a stop signal in the middle, and names that are not regular files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "format/personality.hpp"
#include "format/radio_image.hpp"
#include "radiosim/radio_memory.hpp"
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

// The bound handed to both helpers that start a program. The comment in StopSignal puts a paced
// 128-channel read at about 34 seconds, so one such read fits in it and two (68 seconds) do not.
// The tests assert timed_out first, since a run cut off here says nothing through its status.
constexpr auto run_limit = std::chrono::seconds(60);

// Looks at the top level of the folder and keeps bare names, in a set, so the order in which the
// system lists them does not matter to a comparison. A folder that does not exist makes
// directory_iterator throw, so a caller unsure of it checks is_directory first.
std::set<std::string> entries_of(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

std::string example_file(const char* name) {
  return read_file(fs::path(RADIOPROG_EXAMPLES_DIR) / name);
}

// A radio for the example uhf16.pers: 16 channels, its band.
SimulatedRadioOptions uhf16_radio(RadioFaults faults = {}) {
  SimulatedRadioOptions options;
  // Band 3 is what the programs print as "UHF 440 - 470" in the wrong-radio cases below. It has to
  // agree with the band in uhf16.pers, or the check before the load ends the run with exit 3 and
  // no block is sent.
  options.band_index = 3;
  options.faults = faults;
  return options;
}

// A simulated radio on COM1, a work folder and a backup folder; runs the programs against it.
class Bench {
 public:
  explicit Bench(SimulatedRadioOptions options = {})
      : radio_(std::make_unique<SimulatedRadio>(std::move(options))) {}

  SimulatedRadio& radio() { return *radio_; }
  // Another radio on the cable (or the same one plugged back, with the memory it kept).
  void plug_in(SimulatedRadioOptions options) {
    radio_.reset();
    radio_ = std::make_unique<SimulatedRadio>(std::move(options));
  }
  const fs::path& dir() const { return work_.path(); }
  fs::path file(const std::string& name) const { return work_.path() / name; }
  const fs::path& backup_dir() const { return backups_.path(); }
  // The copies in the backup folder, by name.
  std::set<std::string> backups() const { return entries_of(backups_.path()); }

  ProgramRun run(const std::string& program, const std::vector<std::string>& args,
                 const std::function<void(int)>& meanwhile = {},
                 std::map<std::string, std::string> env = {}) {
    env.emplace("RADIO_DRIVE_ROOT", drive_.path().string());
    env.emplace("RADIO_TRACE", "");
    env.emplace("RADIO_COM1", radio_->device_path());
    env.emplace("RADIO_BACKUP_DIR", backups_.path().string());
    return run_program(program_path(program), args, work_.path(), env, run_limit, {}, meanwhile);
  }

  // As run, with the standard streams numbered in `closed` closed when the program starts.
  ProgramRun run_with_closed(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<int>& closed) {
    const std::map<std::string, std::string> env{{"RADIO_DRIVE_ROOT", drive_.path().string()},
                                                 {"RADIO_TRACE", ""},
                                                 {"RADIO_COM1", radio_->device_path()}};
    return testing_support::run_program_with_closed_streams(program_path(program), args,
                                                            work_.path(), env, closed, run_limit);
  }

  // The drive root's Site file path, for the cases that put something there.
  fs::path site_file() const { return drive_.path() / "zel" / "zel.ovr"; }

 private:
  TempDir work_;
  TempDir drive_;
  TempDir backups_;
  std::unique_ptr<SimulatedRadio> radio_;
};

// ---------------------------------------------------------------------------------------------
// A clean line: what one exchange left on the line never answers the next one's wake-up call.

TEST(CleanLine, ShortImageInALongMemoryReadTwice) {
  // A 128-channel radio whose memory holds a 16-block image: it sends 4096 characters, the
  // reader takes 1024 (the ninth character is "1"), and the rest waits at the port.
  SimulatedRadioOptions options;
  // 128 channels are 64 blocks of 64 characters, 4096 in all, while the 16-block image ends after
  // 16 * 64 = 1024. That leaves 3072 characters that belong to no answer, and they are what the
  // next run finds at the port.
  options.channels = 128;
  options.memory = fresh_radio_image(16);
  Bench bench(options);
  ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
  // The first run starts on an empty line and proves little; the second and third start after a
  // run that left characters behind. Three downloads in total also show that each run read once
  // and needed no retry.
  for (int run = 1; run <= 3; ++run) {
    const ProgramRun result = bench.run("readradio", {"radio.pers"});
    ASSERT_FALSE(result.timed_out) << "run " << run;
    EXPECT_EQ(result.status, 0) << "run " << run << ": " << result.err;
  }
  EXPECT_EQ(bench.radio().counters().downloads, 3);
}

TEST(CleanLine, NoisyRadioReadTwiceAlwaysWakes) {
  SimulatedRadioOptions options;
  // Noise this frequent spoils each try of the read, so the run has to end with 4, the code for a
  // download that does not check out. A wake-up confused by characters left from the run before
  // would end in some other way, which is what the second pass looks for.
  options.faults.noise_every = 10;
  Bench bench(options);
  ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
  for (int run = 1; run <= 2; ++run) {
    const ProgramRun result = bench.run("readradio", {"radio.pers"});
    ASSERT_FALSE(result.timed_out) << "run " << run;
    EXPECT_EQ(result.status, 4) << "run " << run
                                << ": the noise, never the wake-up: " << result.err;
  }
}

// The wake-up's rules, unchanged by the clean line.
TEST(CleanLine, AnHWaitingBeforeTheStartIsTheAnswer) {
  Bench bench;
  ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
  ASSERT_EQ(bench.run("readradio", {"first.pers"}).status, 0);  // the radio is awake now
  // The radio notices the closed port on its own time, after the program has exited. Opening the
  // holder before that would keep the hang-up from being seen, and the counts below would start
  // from an unsettled state.
  ASSERT_TRUE(bench.radio().wait_until([](const RadioCounters& c) { return c.hang_ups >= 1; }));

  // Holding the port open keeps the radio's end from a hang-up while the "H" goes out.
  const int holder = ::open(bench.radio().device_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  // Taken just before the "H" goes out, so the wait below can ask for exactly one character more,
  // whatever the first read had sent. The second run must not start until that character is on its
  // way, or it would find a silent line and call.
  const std::size_t sent_before = bench.radio().counters().characters_sent;
  bench.radio().send_unasked("H");
  ASSERT_TRUE(bench.radio().wait_until(
      [&](const RadioCounters& c) { return c.characters_sent == sent_before + 1; }));
  const ProgramRun result = bench.run("readradio", {"second.pers"});
  ::close(holder);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 0) << result.err;
  // The count still stands at the call made by the first run. A second "U" would have raised it to
  // 2.
  EXPECT_EQ(bench.radio().counters().wake_calls, 1) << "no call: the waiting H answered";
  EXPECT_EQ(bench.radio().counters().downloads, 2);
}

TEST(CleanLine, AStrayCharacterAfterTheIdentificationStartsANewCall) {
  const struct {
    std::uint8_t stray;
    // "H" is the radio's answer to a wake-up call. A stray "H" is therefore accepted as the answer
    // for the next exchange and the run stays at one call, whereas an "X" answers nothing, so the
    // program calls again and the count is 2. The load completes either way.
    int wake_calls;
  } cases[] = {{'X', 2}, {'H', 1}};
  for (const auto& c : cases) {
    Bench bench(uhf16_radio(RadioFaults{.after_identification = c.stray}));
    ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
    write_file(bench.file("load.pers"), example_file("uhf16.pers"));
    const ProgramRun result = bench.run("writeradio", {"load.pers"});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(bench.radio().counters().wake_calls, c.wake_calls) << c.stray;
    EXPECT_EQ(bench.radio().counters().uploads_completed, 1) << c.stray;
  }
}

// ---------------------------------------------------------------------------------------------
// The read-back check after a load.

// "U", "G2", "G9", then per block "G120", 4 address and 64 data characters, then "G9".
std::size_t characters_of_a_load(int blocks) {
  // For the 16 blocks of uhf16.pers this is 5 + 16 * 72 + 2 = 1159 characters. The reads before
  // and after the load are not in it; a test that expects them adds 4 for each.
  return 1 + 2 + 2 + static_cast<std::size_t>(blocks) * (4 + 4 + 64) + 2;
}

// Counts line ends, not lines: empty text gives 0, and a last message without its newline is not
// counted. A test that expects 1 thus also checks that the message was finished.
std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The cases fill this by position, so a new field belongs at the end with a default, as lines has.
// Except for the stalled read-back, exchanges_ended is downloads + 2: one "G9" for each read, one
// for the identification and one for the upload. A good load has 2 downloads and 4 ends.
struct LoadCase {
  const char* name;
  RadioFaults faults;
  std::vector<std::string> options;
  int status;
  std::string message;    // a part of standard error; empty: standard error is empty
  int downloads;          // "G7": the read before the load, the read-back and their retries
  int exchanges_ended;    // "G9"
  std::size_t lines = 1;  // on standard error, when there is a message
};

// The whole line with its newline. The case that joins it to the start of the next message
// therefore proves that the two stand directly after each other. It names load.pers, so it fits
// just the tests that load under that name.
const std::string no_backup_warning =
    "writeradio: warning: --no-backup: the radio is not read first, so its model and band are "
    "not checked against load.pers and what it holds is not kept\n";

TEST(ReadBackCheck, ExitCodeMessageAndExchanges) {
  const std::string unchecked = "the load was sent but could not be checked";
  // Blocks are counted from 1 and hold 32 bytes, sent as 64 characters. Block 3 therefore starts
  // at byte (3 - 1) * 32 = 64 and block 9 at byte 256, the numbers the messages must give, and a
  // whole block stored wrongly makes "32 bytes differ". In those two cases the 3 downloads are the
  // read before the load, the read-back and its repeat.
  const LoadCase cases[] = {
      {"a good load is read back and compared", {}, {}, 0, "", 2, 4},
      {"bytes 6-9 and 15-47 changed by the radio still check out",
       RadioFaults{.drift_unchecked = true},
       {},
       0,
       "",
       2,
       4},
      // The image the radio holds no longer matches its checksum: read again, and found the
      // same, it is what the radio holds, not noise on the line.
      {"block 3 stored wrongly",
       RadioFaults{.corrupt_block = 3},
       {},
       5,
       "the radio does not hold what was loaded: byte 64 (zero bytes 48-95) is 0xFF where 0x00 "
       "was sent; 32 bytes differ",
       3,
       5,
       2},
      {"channel 1 stored wrongly",
       RadioFaults{.corrupt_block = 9},
       {},
       5,
       "byte 256 (channel 1, receive first byte)",
       3,
       5,
       2},
      // "H", the read before the load, the four identification bytes, then 100 characters of
      // the read-back.
      {"a stalled read-back",
       RadioFaults{.stop_after = 1 + 1024 + 4 + 100},
       {},
       2,
       unchecked,
       2,
       3},
      // The read-back is checked as a read is: noise is read again, and never taken for a load
      // the radio does not hold. (Without the read before the load, whose noise would stop it.)
      {"noise in every read-back",
       RadioFaults{.noise_every = 50},
       {"--no-backup"},
       2,
       "what the radio sent back did not check out in 3 reads (character ",
       3,
       5,
       4},
      {"noise in the first read-back only",
       RadioFaults{.noise_every = 50, .noisy_downloads = 1},
       {"--no-backup"},
       0,
       no_backup_warning + "writeradio: the read-back did not check out (character ",
       2,
       4,
       2},
      {"--no-backup --no-verify: the identification read and the upload alone",
       RadioFaults{.corrupt_block = 3},
       {"--no-backup", "--no-verify"},
       0,
       no_backup_warning,
       0,
       2},
  };
  // Each case gets its own radio and folders, so the counters start at zero and the totals belong
  // to one run. An ASSERT that fails leaves the whole test, and the cases after it are not tried.
  for (const auto& c : cases) {
    Bench bench(uhf16_radio(c.faults));
    ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
    write_file(bench.file("load.pers"), example_file("uhf16.pers"));
    std::vector<std::string> args = c.options;
    args.push_back("load.pers");
    const ProgramRun result = bench.run("writeradio", args);
    ASSERT_FALSE(result.timed_out) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.err;
    if (c.message.empty()) {
      EXPECT_EQ(result.err, "") << c.name;
    } else {
      EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
      EXPECT_EQ(line_count(result.err), c.lines) << c.name << ": " << result.err;
    }
    // The program may exit before the radio has taken in the last "G9". The counters are read
    // after this wait, since otherwise a correct run could show one exchange too few.
    ASSERT_TRUE(bench.radio().wait_until([&](const RadioCounters& k) {
      return k.exchanges_ended >= c.exchanges_ended;
    })) << c.name;
    const RadioCounters counters = bench.radio().counters();
    EXPECT_EQ(counters.downloads, c.downloads) << c.name;
    EXPECT_EQ(counters.exchanges_ended, c.exchanges_ended) << c.name;
    EXPECT_EQ(counters.uploads_completed, 1) << c.name;
    EXPECT_EQ(counters.wake_calls, 1) << c.name << ": the run's one wake-up serves all";
    if (c.downloads == 0) {
      // With neither the read before nor the read-back, the radio must get the 1159 characters of
      // the load and not one more. This is what shows that the two options leave those reads out
      // and do not just ignore their results.
      EXPECT_EQ(counters.characters_received, characters_of_a_load(16))
          << c.name << ": exactly the identification read and the upload";
    } else if (!c.faults.stop_after) {
      // A good load has two reads, so 1159 + 4 * 2 = 1167 characters. The stalled case is left out
      // because its last read is not closed by a "G9" that the radio counts, and the sum would not
      // hold.
      EXPECT_EQ(counters.characters_received,
                characters_of_a_load(16) + 4 * static_cast<std::size_t>(c.downloads))
          << c.name << ": and \"G7\", \"G9\" for each read";
    }
    EXPECT_TRUE(bench.radio().protocol_errors().empty()) << c.name;
    EXPECT_TRUE(bench.radio().line_setting_errors().empty()) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// The backup and model check before a load.

TEST(Backup, SavesWhatReadradioSavesThenLoads) {
  SimulatedRadioOptions options;
  options.memory = fresh_radio_image(16, 3);
  Bench reference(options);
  ASSERT_TRUE(reference.radio().running()) << reference.radio().error();
  ASSERT_EQ(reference.run("readradio", {"reference.pers"}).status, 0);

  Bench bench(options);
  ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
  const std::string load = example_file("uhf16.pers");
  write_file(bench.file("load.pers"), load);
  const ProgramRun result = bench.run("writeradio", {"--backup", "backup.pers", "load.pers"});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file(bench.file("backup.pers")), read_file(reference.file("reference.pers")));
  EXPECT_EQ(entries_of(bench.dir()), (std::set<std::string>{"backup.pers", "load.pers"}));
  // And the same in the backup folder, named by the time, the radio's id ("SR01") and model.
  ASSERT_EQ(bench.backups().size(), 1u);
  const std::string copy = *bench.backups().begin();
  EXPECT_TRUE(std::regex_match(copy, std::regex("[0-9]{8}T[0-9]{6}Z-SR01-16ch\\.pers"))) << copy;
  EXPECT_EQ(read_file(bench.backup_dir() / copy), read_file(bench.file("backup.pers")));
  const RadioCounters counters = bench.radio().counters();
  EXPECT_EQ(counters.downloads, 2) << "the backup and the read-back";
  EXPECT_EQ(counters.uploads_completed, 1);
  EXPECT_EQ(counters.wake_calls, 1);
}

TEST(Backup, AnotherModelIsRefusedWithNothingSentAfterTheBackup) {
  SimulatedRadioOptions options;
  // The image of a 128-channel radio checks out, so the run gets past the read and the refusal
  // comes from comparing models, exit 3, and not from a bad download, exit 4.
  options.channels = 128;
  Bench bench(options);
  ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
  const std::string load = example_file("uhf16.pers");
  write_file(bench.file("load.pers"), load);
  const ProgramRun result = bench.run("writeradio", {"--backup", "backup.pers", "load.pers"});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_NE(result.err.find("128-channel"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("16-channel"), std::string::npos) << result.err;
  EXPECT_EQ(line_count(result.err), 1u) << result.err;
  // The program writes its stamp into the file it loads, so a file that is byte for byte as before
  // shows that the run stopped ahead of that step.
  EXPECT_EQ(read_file(bench.file("load.pers")), load) << "not stamped";
  EXPECT_EQ(read_file(bench.file("backup.pers")).size(), personality_size);
  // Once the radio has seen the port close, nothing more can arrive from this run. Only then is
  // the exact count of 5 characters below a proof that nothing followed the backup.
  ASSERT_TRUE(bench.radio().wait_until([](const RadioCounters& k) { return k.hang_ups >= 1; }));
  const RadioCounters counters = bench.radio().counters();
  EXPECT_EQ(counters.characters_received, 1u + 2 + 2) << "\"U\", \"G7\", \"G9\" and nothing after";
  EXPECT_EQ(counters.blocks_stored, 0);
}

TEST(Backup, ABackupThatIsTheFileToLoadIsRefusedAtOnce) {
  Bench bench;
  ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
  const std::string load = example_file("uhf16.pers");
  write_file(bench.file("load.pers"), load);
  // The target of a relative link is looked up from the folder of the link, so this names the
  // load.pers beside it. Comparing the two names as text would miss it, and the "./load.pers"
  // spelling as well.
  fs::create_symlink("load.pers", bench.file("same.pers"));
  for (const char* backup : {"load.pers", "same.pers", "./load.pers"}) {
    const ProgramRun result = bench.run("writeradio", {"--backup", backup, "load.pers"});
    ASSERT_FALSE(result.timed_out) << backup;
    EXPECT_EQ(result.status, 1) << backup << ": " << result.err;
    EXPECT_NE(result.err.find("itself"), std::string::npos) << result.err;
    EXPECT_EQ(read_file(bench.file("load.pers")), load) << backup;
  }
  // Checked after the loop on the one radio that all three runs share: a single character sent by
  // any of them would show here.
  EXPECT_EQ(bench.radio().counters().characters_received, 0u);
}

TEST(Backup, AReadThatDoesNotCheckOutLoadsNothing) {
  SimulatedRadioOptions options;
  options.faults.bad_checksum = true;
  Bench bench(options);
  ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
  const std::string load = example_file("uhf16.pers");
  write_file(bench.file("load.pers"), load);
  write_file(bench.file("backup.pers"), "the backup before");
  // (--force: a backup that is not a Personality file is otherwise refused before the read.)
  const ProgramRun result =
      bench.run("writeradio", {"--force", "--backup", "backup.pers", "load.pers"});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 4) << result.err;
  EXPECT_EQ(read_file(bench.file("load.pers")), load);
  EXPECT_EQ(read_file(bench.file("backup.pers")), "the backup before");
  EXPECT_EQ(read_file(bench.file("backup.pers.suspect")).size(), personality_size);
  EXPECT_EQ(bench.radio().counters().blocks_stored, 0);
  EXPECT_EQ(bench.radio().counters().id_reads, 0);
}

// ---------------------------------------------------------------------------------------------
// Nothing overwritten without a copy: readradio's FILE, writeradio's --backup and printpers'
// REPORT, each over what a technician may have at that name.

enum class Target { personality, text_form, other_file, missing };
enum class Became { replaced, kept_then_replaced, unchanged };

struct OverwriteCase {
  const char* name;
  const char* program;  // readradio, writeradio (--backup target.pers) or printpers (REPORT)
  Target target;
  bool force;
  int status;
  Became became;
};

// The command line of `program` with target.pers as the file it writes.
std::vector<std::string> overwrite_args(const std::string& program, bool force) {
  std::vector<std::string> args;
  if (force) args.push_back("--force");
  if (program == "readradio") args.push_back("target.pers");
  if (program == "writeradio") args.insert(args.end(), {"--backup", "target.pers", "load.pers"});
  if (program == "printpers") args.insert(args.end(), {"load.pers", "target.pers"});
  return args;
}

using enum Target;
using enum Became;
const OverwriteCase overwrite_cases[] = {
    {"readradio over a personality keeps it", "readradio", personality, false, 0,
     kept_then_replaced},
    {"readradio --force over a personality keeps it", "readradio", personality, true, 0,
     kept_then_replaced},
    {"readradio over a text form is refused", "readradio", text_form, false, 1, unchanged},
    {"readradio --force over a text form", "readradio", text_form, true, 0, replaced},
    {"readradio over another file is refused", "readradio", other_file, false, 1, unchanged},
    {"readradio --force over another file", "readradio", other_file, true, 0, replaced},
    {"readradio into a new file", "readradio", missing, false, 0, replaced},
    {"readradio --force into a new file", "readradio", missing, true, 0, replaced},
    {"--backup over a personality keeps it", "writeradio", personality, false, 0,
     kept_then_replaced},
    {"--backup --force over a personality keeps it", "writeradio", personality, true, 0,
     kept_then_replaced},
    {"--backup over a text form is refused", "writeradio", text_form, false, 1, unchanged},
    {"--backup --force over a text form", "writeradio", text_form, true, 0, replaced},
    {"--backup over another file is refused", "writeradio", other_file, false, 1, unchanged},
    {"--backup --force over another file", "writeradio", other_file, true, 0, replaced},
    {"--backup into a new file", "writeradio", missing, false, 0, replaced},
    {"--backup --force into a new file", "writeradio", missing, true, 0, replaced},
    {"a report over a personality is refused", "printpers", personality, false, 1, unchanged},
    {"a report --force over a personality", "printpers", personality, true, 0, replaced},
    {"a report over a text form is refused", "printpers", text_form, false, 1, unchanged},
    {"a report --force over a text form", "printpers", text_form, true, 0, replaced},
    {"a report over another file (an old report)", "printpers", other_file, false, 0, replaced},
    {"a report --force over another file", "printpers", other_file, true, 0, replaced},
    {"a report into a new file", "printpers", missing, false, 0, replaced},
    {"a report --force into a new file", "printpers", missing, true, 0, replaced},
};

// Runs the cases of `program` (one test each, so that they run side by side).
void check_overwrites(const std::string& program) {
  const std::string load = example_file("uhf16.pers");
  // Another radio's personality, a text form (named .pers: told by what it holds), other text.
  const std::string other_personality = example_file("vhf128.pers");
  const std::string text = example_file("uhf16.toml");
  const std::string other_text = "notes of the last service\n";
  for (const OverwriteCase& c : overwrite_cases) {
    if (c.program != program) continue;
    SCOPED_TRACE(c.name);
    Bench bench(uhf16_radio());
    ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
    write_file(bench.file("load.pers"), load);
    std::string before;
    switch (c.target) {
      case personality:
        before = other_personality;
        break;
      case text_form:
        before = text;
        break;
      case other_file:
        before = other_text;
        break;
      case missing:
        break;
    }
    if (c.target != missing) write_file(bench.file("target.pers"), before);
    const std::set<std::string> copies_before = bench.backups();

    const ProgramRun result = bench.run(c.program, overwrite_args(c.program, c.force));
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, c.status) << result.err;
    const bool exists = fs::exists(bench.file("target.pers"));
    const std::string after = exists ? read_file(bench.file("target.pers")) : "";
    if (c.became == unchanged) {
      EXPECT_EQ(after, before) << "the file it would have replaced";
      EXPECT_EQ(line_count(result.err), 1u) << result.err;
      EXPECT_NE(result.err.find("target.pers"), std::string::npos) << result.err;
      if (c.program != std::string("readradio")) {
        EXPECT_NE(result.err.find("--force"), std::string::npos) << result.err;
      }
      EXPECT_EQ(bench.radio().counters().characters_received, 0u) << "refused before the radio";
      EXPECT_EQ(bench.backups(), copies_before);
      continue;
    }
    ASSERT_TRUE(exists);
    EXPECT_NE(after, before);
    if (c.program == std::string("printpers")) {
      EXPECT_EQ(after, bench.run("printpers", {"load.pers"}).out) << "the report";
    } else {
      EXPECT_EQ(after.size(), personality_size) << "what the radio holds";
    }
    // The personality it replaced is in the backup folder, and standard error names the copy.
    std::vector<std::string> kept;
    for (const auto& name : bench.backups()) {
      if (!copies_before.contains(name) && read_file(bench.backup_dir() / name) == before) {
        kept.push_back(name);
      }
    }
    if (c.became == kept_then_replaced) {
      ASSERT_EQ(kept.size(), 1u) << result.err;
      EXPECT_TRUE(kept[0].ends_with("-replaced.pers")) << kept[0];
      EXPECT_NE(result.err.find(kept[0]), std::string::npos) << result.err;
    } else {
      EXPECT_TRUE(kept.empty()) << kept[0];
    }
  }
}

TEST(NothingOverwrittenWithoutACopy, ReadradiosFile) {
  check_overwrites("readradio");
}

TEST(NothingOverwrittenWithoutACopy, WriteradiosBackup) {
  check_overwrites("writeradio");

  // --force is --backup's: alone it would force nothing, and is a wrong command line.
  Bench bench(uhf16_radio());
  write_file(bench.file("load.pers"), example_file("uhf16.pers"));
  const ProgramRun alone = bench.run("writeradio", {"--force", "load.pers"});
  EXPECT_EQ(alone.status, 64) << alone.err;
  EXPECT_NE(alone.err.find("--force: is for --backup"), std::string::npos) << alone.err;
  EXPECT_EQ(bench.radio().counters().characters_received, 0u);
}

TEST(NothingOverwrittenWithoutACopy, PrintpersReport) {
  check_overwrites("printpers");
}

// Matches a copy's name in the backup folder: the time, then `rest`.
bool is_copy_named(const std::string& name, const std::string& rest) {
  // The argument rest is itself a regular expression and is joined on as it is, so a dot in a file
  // name has to be escaped, as in "noid-16ch\\.pers". The match covers the whole name: eight
  // digits, "T", six digits, "Z-", then rest.
  return std::regex_match(name, std::regex("[0-9]{8}T[0-9]{6}Z-" + rest));
}

// ---------------------------------------------------------------------------------------------
// A way on after every failure: the cable pulled in the middle of a load, the next load's read
// before it, which the half-loaded radio fails, and the load without that read.

TEST(WayOn, ALoadCutOffThenTheReadFirstFailsThenNoBackupLoadsIt) {
  SimulatedRadioOptions options = uhf16_radio();
  options.pace_receiving = true;  // the upload at the line's pace, so that it can be cut off
  Bench bench(options);
  ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
  const std::string load = example_file("uhf16.pers");
  write_file(bench.file("load.pers"), load);

  // The cable pulled once half the blocks are stored: the radio keeps what it stored. The pull
  // is made from the test's side as it watches the radio; on a busy machine it can come only
  // after the last block, and then the cut is tried again on a fresh radio (up to three times).
  bool pulled = false;
  ProgramRun cut;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (attempt > 1) {
      write_file(bench.file("load.pers"), load);
      bench.plug_in(options);
      ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
    }
    pulled = false;
    cut = bench.run("writeradio", {"load.pers"}, [&](int) {
      if (!pulled && bench.radio().counters().blocks_stored >= 8) {
        bench.radio().stop();
        pulled = true;
      }
    });
    if (pulled && bench.radio().counters().blocks_stored < 16) break;
  }
  ASSERT_FALSE(cut.timed_out);
  ASSERT_TRUE(pulled) << cut.err;
  EXPECT_EQ(cut.status, 2) << cut.err;
  // How far the PC came when the line died: at least the 8 blocks the radio stored (a slower
  // machine may have sent a block or two more before the pull was seen).
  EXPECT_TRUE(std::regex_search(
      cut.err, std::regex("the load was cut off after ([89]|1[0-5]) of 16 blocks; the radio holds "
                          "an incomplete programming and must be loaded again; load.pers is "
                          "stamped")))
      << cut.err;
  const std::string stamped = read_file(bench.file("load.pers"));
  EXPECT_NE(stamped, load) << "stamped, as the line says";
  const int blocks_stored = bench.radio().counters().blocks_stored;
  ASSERT_GE(blocks_stored, 8);
  ASSERT_LT(blocks_stored, 16);

  // Plugged back in, the radio's programming does not check out: the read before the next load
  // says so, where what it read is kept, and how to go on.
  SimulatedRadioOptions half_loaded = uhf16_radio();
  half_loaded.memory = bench.radio().memory();
  bench.plug_in(half_loaded);
  ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
  const std::set<std::string> copies_before = bench.backups();
  const ProgramRun refused = bench.run("writeradio", {"load.pers"});
  ASSERT_FALSE(refused.timed_out);
  EXPECT_EQ(refused.status, 4) << refused.err;
  std::string suspect;
  for (const auto& name : bench.backups()) {
    if (!copies_before.contains(name)) suspect = name;
  }
  ASSERT_TRUE(is_copy_named(suspect, "noid-16ch\\.pers\\.suspect")) << suspect;
  const std::string way_on =
      "writeradio: COM1 (" + bench.radio().device_path() +
      "): the radio's programming does not check out (a load cut off leaves it so); what was "
      "read is kept in " +
      (bench.backup_dir() / suspect).string() +
      "; --no-backup loads load.pers without reading it first (its model and band are then not "
      "checked); load.pers was not changed and nothing was loaded (3 reads: ";
  EXPECT_NE(refused.err.find(way_on), std::string::npos) << refused.err;
  EXPECT_EQ(read_file(bench.file("load.pers")), stamped) << "not changed";
  EXPECT_EQ(bench.radio().counters().blocks_stored, 0);

  // The way it names loads the radio, and the read-back checks the load.
  const ProgramRun loaded = bench.run("writeradio", {"--no-backup", "load.pers"});
  ASSERT_FALSE(loaded.timed_out);
  EXPECT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(bench.radio().counters().uploads_completed, 1);
  const ProgramRun read = bench.run("readradio", {"read.pers"});
  EXPECT_EQ(read.status, 0) << read.err;
}

// ---------------------------------------------------------------------------------------------
// The radio is read before every load: a radio of another model or band is refused before any
// block is sent, and what it holds is kept in the backup folder.

TEST(BackupBeforeEveryLoad, TheWrongRadioIsRefusedAndWhatItHoldsKept) {
  const struct {
    const char* name;
    const char* example;
    int channels;  // the radio's
    int band;
    RadioFaults faults;
    std::vector<std::string> options;
    std::map<std::string, std::string> env;  // "" removes a setting
    int status;
    std::vector<std::string> err;  // parts of standard error
    bool loaded;                   // the blocks were sent; otherwise at most the read before
    const char* copy;              // the copy in the backup folder after the time; "": none
    std::size_t lines = 1;         // on standard error, when there is something
  } cases[] = {
      {"its own radio", "uhf16.pers", 16, 3, {}, {}, {}, 0, {}, true, "SR01-16ch\\.pers"},
      {"a 128-channel file, a 16-channel radio",
       "vhf128.pers",
       16,
       1,
       {},
       {},
       {},
       3,
       {"the radio on COM1 (",
        ") is a 16-channel VHF 150 - 174 radio and load.pers is for a "
        "128-channel VHF 150 - 174 radio; load.pers was not changed and "
        "nothing was loaded (the radio's programming is saved in "},
       false,
       "noid-16ch\\.pers"},
      {"a 4-channel file, a 16-channel radio",
       "vhf4.pers",
       16,
       0,
       {},
       {},
       {},
       3,
       {"is a 16-channel VHF 136 - 153 radio and load.pers is for a 4-channel VHF 136 - 153 "
        "radio"},
       false,
       "noid-16ch\\.pers"},
      {"a VHF file, a UHF radio",
       "vhf4.pers",
       4,
       3,
       {},
       {},
       {},
       3,
       {"is a 4-channel UHF 440 - 470 radio and load.pers is for a 4-channel VHF 136 - 153 radio"},
       false,
       "noid-4ch\\.pers"},
      {"a VHF file, a UHF radio, with --backup",
       "vhf4.pers",
       4,
       3,
       {},
       {"--backup", "b.pers"},
       {},
       3,
       {"is a 4-channel UHF 440 - 470 radio", "(the radio's programming is saved in b.pers and "},
       false,
       "noid-4ch\\.pers"},
      {"--no-backup: a 4-channel file into a 16-channel radio, unread",
       "vhf4.pers",
       16,
       0,
       {},
       {"--no-backup"},
       {},
       0,
       {"warning: --no-backup: the radio is not read first, so its model and band are not "
        "checked against load.pers"},
       true,
       ""},
      {"a radio whose memory never checks out",
       "uhf16.pers",
       16,
       3,
       RadioFaults{.bad_checksum = true},
       {},
       {},
       4,
       {"COM1 (",
        "): the radio's programming does not check out (a load cut off leaves it so); what was "
        "read is kept in ",
        "; --no-backup loads load.pers without reading it first (its model and band are then "
        "not checked); load.pers was not changed and nothing was loaded (3 reads: image "
        "checksum is "},
       false,
       "noid-16ch\\.pers\\.suspect",
       3},
      {"a backup folder that cannot be made",
       "uhf16.pers",
       16,
       3,
       {},
       {},
       {{"RADIO_BACKUP_DIR", "/dev/null/backups"}},
       1,
       {"writeradio: cannot keep a copy of what the radio holds: cannot create the backup folder "
        "/dev/null/backups: Not a directory; load.pers was not changed and nothing was loaded"},
       false,
       ""},
      {"no backup folder at all",
       "uhf16.pers",
       16,
       3,
       {},
       {},
       {{"RADIO_BACKUP_DIR", ""}, {"HOME", ""}, {"XDG_DATA_HOME", ""}},
       1,
       {"there is no backup folder: neither RADIO_BACKUP_DIR nor HOME is set"},
       false,
       ""},
  };
  for (const auto& c : cases) {
    SimulatedRadioOptions options;
    options.channels = c.channels;
    options.band_index = c.band;
    options.faults = c.faults;
    Bench bench(options);
    ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
    const std::string load = example_file(c.example);
    write_file(bench.file("load.pers"), load);
    std::vector<std::string> args = c.options;
    args.push_back("load.pers");
    const ProgramRun result = bench.run("writeradio", args, {}, c.env);
    ASSERT_FALSE(result.timed_out) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.err;
    for (const auto& part : c.err) {
      EXPECT_NE(result.err.find(part), std::string::npos) << c.name << ": " << result.err;
    }
    if (c.err.empty()) {
      EXPECT_EQ(result.err, "") << c.name;
    }
    EXPECT_EQ(line_count(result.err), c.err.empty() ? 0u : c.lines) << c.name << ": " << result.err;

    ASSERT_TRUE(bench.radio().wait_until(
        [&](const RadioCounters& k) { return !c.loaded || k.uploads_completed == 1; }));
    const RadioCounters counters = bench.radio().counters();
    if (c.loaded) {
      EXPECT_NE(read_file(bench.file("load.pers")), load) << c.name << ": stamped";
    } else {
      EXPECT_EQ(read_file(bench.file("load.pers")), load) << c.name << ": not stamped";
      EXPECT_EQ(counters.blocks_stored, 0) << c.name;
      EXPECT_EQ(counters.id_reads, 0) << c.name << ": nothing after the read before the load";
      if (c.status == 3) {
        EXPECT_EQ(counters.characters_received, 1u + 2 + 2) << c.name << ": \"U\", \"G7\", \"G9\"";
      }
      if (c.status == 1) {
        EXPECT_EQ(counters.characters_received, 0u) << c.name;
      }
    }
    const std::set<std::string> copies = bench.backups();
    if (*c.copy == '\0') {
      EXPECT_TRUE(copies.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(copies.size(), 1u) << c.name;
    EXPECT_TRUE(is_copy_named(*copies.begin(), c.copy)) << c.name << ": " << *copies.begin();
    EXPECT_EQ(read_file(bench.backup_dir() / *copies.begin()).size(), personality_size) << c.name;
    if (c.status != 0) {
      EXPECT_NE(result.err.find((bench.backup_dir() / *copies.begin()).string()), std::string::npos)
          << c.name << ": the refusal names the copy: " << result.err;
    }
  }
}

TEST(BackupBeforeEveryLoad, TheFolderIsTheUsersOwnWhenNoneIsNamed) {
  const TempDir home;
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    fs::path folder;
    std::vector<fs::path> made;  // folders created on the way, mode 0700
  } cases[] = {
      {"under HOME",
       {{"RADIO_BACKUP_DIR", ""}, {"XDG_DATA_HOME", ""}, {"HOME", home.path().string()}},
       home.path() / ".local" / "share" / "radioprog" / "backups",
       {home.path() / ".local", home.path() / ".local" / "share" / "radioprog" / "backups"}},
      {"under XDG_DATA_HOME",
       {{"RADIO_BACKUP_DIR", ""},
        {"XDG_DATA_HOME", (home.path() / "data").string()},
        {"HOME", home.path().string()}},
       home.path() / "data" / "radioprog" / "backups",
       {home.path() / "data", home.path() / "data" / "radioprog"}},
  };
  for (const auto& c : cases) {
    Bench bench(uhf16_radio());
    ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
    write_file(bench.file("load.pers"), example_file("uhf16.pers"));
    const ProgramRun result = bench.run("writeradio", {"load.pers"}, {}, c.env);
    ASSERT_FALSE(result.timed_out) << c.name;
    EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
    ASSERT_TRUE(fs::is_directory(c.folder)) << c.name;
    const std::set<std::string> copies = entries_of(c.folder);
    ASSERT_EQ(copies.size(), 1u) << c.name;
    EXPECT_TRUE(is_copy_named(*copies.begin(), "SR01-16ch\\.pers")) << *copies.begin();
    for (const auto& folder : c.made) {
      struct stat status {};
      ASSERT_EQ(::stat(folder.c_str(), &status), 0) << folder;
      EXPECT_EQ(status.st_mode & 0777, 0700u) << c.name << ": " << folder;
    }
    EXPECT_TRUE(bench.backups().empty()) << "RADIO_BACKUP_DIR removed";
  }

  Bench bench(uhf16_radio());
  const ProgramRun both = bench.run("writeradio", {"--no-backup", "--backup", "b.pers", "x.pers"});
  EXPECT_EQ(both.status, 64) << "the two ask for opposite things: " << both.err;
}

// ---------------------------------------------------------------------------------------------
// The stamp goes back only into the file as it was read: a file changed, replaced or removed
// while the radio was busy is neither stamped nor loaded.

TEST(ChangedDuringTheRun, NeitherStampedNorLoaded) {
  const std::string load = example_file("uhf16.pers");
  std::string edited = load;
  // One byte differs and the length stays the same, so the change cannot be noticed from the
  // file's size.
  edited[200] = 'x';
  const struct {
    const char* name;
    std::function<void(const fs::path& file)> meanwhile;
    const char* change;
    // The optional keeps "no file" apart from "an empty file"; an empty string could mean either.
    std::optional<std::string> left;  // FILE afterwards; nothing: no file
  } cases[] = {
      {"changed in place", [&](const fs::path& file) { write_file(file, edited); },
       "what it holds is not what was read", edited},
      {"replaced by perstool import to the same name",
       [](const fs::path& file) {
         // The import yields the very bytes of the example, as the expected content of this case
         // shows. A comparison of contents would find no change, so the program has to notice that
         // the name now leads to another file.
         const ProgramRun imported = run_program(
             program_path("perstool"),
             {"import", "--force", (fs::path(RADIOPROG_EXAMPLES_DIR) / "uhf16.toml").string(),
              file.string()},
             file.parent_path());
         EXPECT_EQ(imported.status, 0) << imported.err;
       },
       "another file was put in its place", load},
      {"removed", [](const fs::path& file) { fs::remove(file); }, "it was removed", std::nullopt},
  };
  for (const auto& c : cases) {
    // The radio answers the third wake-up call: two seconds in which to change the file.
    Bench bench(uhf16_radio(RadioFaults{.answer_wake_call = 3}));
    ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
    write_file(bench.file("load.pers"), load);
    bool done = false;
    const ProgramRun result = bench.run("writeradio", {"load.pers"}, [&](int) {
      // The program reads the file before it calls the radio, so the first call marks the moment
      // from which a change counts as made during the run. The flag keeps the change to one time,
      // since this function is called again and again while the program runs.
      if (!done && bench.radio().counters().wake_calls >= 1) {
        c.meanwhile(bench.file("load.pers"));
        done = true;
      }
    });
    ASSERT_FALSE(result.timed_out) << c.name;
    // Without this, a run that ended before the change was made would be judged as if the file had
    // been altered under it.
    ASSERT_TRUE(done) << c.name;
    EXPECT_EQ(result.status, 1) << c.name << ": " << result.err;
    EXPECT_EQ(result.err, "writeradio: load.pers changed during the run (" + std::string(c.change) +
                              "); it was not stamped and nothing was loaded: load it again\n")
        << c.name;
    if (c.left) {
      EXPECT_EQ(read_file(bench.file("load.pers")), *c.left) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(bench.file("load.pers"))) << c.name;
    }
    EXPECT_EQ(bench.radio().counters().blocks_stored, 0) << c.name;
    // The read before the load had already been made and kept when the change was found, so the
    // copy stays even though nothing was loaded.
    EXPECT_EQ(bench.backups().size(), 1u) << c.name << ": what the radio holds is kept";
  }
}

// ---------------------------------------------------------------------------------------------
// The trace is no file of the run: appended to the file loaded, the backup or the read's output
// it would spoil them.

TEST(TraceFile, NoFileOfTheRunIsTheTrace) {
  const std::string load = example_file("uhf16.pers");
  const struct {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    std::string trace;  // in the work folder, or "<backups>/..." in the backup folder
    const char* err;
  } cases[] = {
      {"the file to load",
       "writeradio",
       {"load.pers"},
       "load.pers",
       "writeradio: the trace file load.pers (RADIO_TRACE) is load.pers, a file of this run, "
       "which the trace would spoil; name another file for the trace; load.pers was not changed "
       "and nothing was loaded\n"},
      {"the file to load, by another path",
       "writeradio",
       {"load.pers"},
       "./sub/../load.pers",
       ", a file of this run"},
      {"the backup",
       "writeradio",
       {"--backup", "b.pers", "load.pers"},
       "b.pers",
       "is b.pers, a file of this run"},
      {"in the backup folder",
       "writeradio",
       {"load.pers"},
       "<backups>/trace.txt",
       "is in the backup folder"},
      {"the read's output",
       "readradio",
       {"out.pers"},
       "out.pers",
       "readradio: the trace file out.pers (RADIO_TRACE) is out.pers, a file of this run, which "
       "the trace would spoil; name another file for the trace; the radio was not read\n"},
      {"the read's suspect file",
       "readradio",
       {"out.pers"},
       "out.pers.suspect",
       "is out.pers.suspect, a file of this run"},
  };
  for (const auto& c : cases) {
    Bench bench(uhf16_radio());
    ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
    write_file(bench.file("load.pers"), load);
    // The system resolves "./sub/../load.pers" step by step, so sub must exist for that path to
    // lead to load.pers. It is made for each case so that the list of entries at the end is the
    // same for all of them.
    fs::create_directory(bench.file("sub"));
    std::string trace = c.trace;
    if (trace.rfind("<backups>", 0) == 0) {
      // "<backups>" is 9 characters and the slash is the tenth, so substr(10) leaves "trace.txt".
      // If the slash stayed, the name would be an absolute path, and joining it to the backup
      // folder would drop the folder.
      trace = (bench.backup_dir() / trace.substr(10)).string();
    }
    const ProgramRun result = bench.run(c.program, c.args, {}, {{"RADIO_TRACE", trace}});
    ASSERT_FALSE(result.timed_out) << c.name;
    EXPECT_EQ(result.status, 1) << c.name << ": " << result.err;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << c.name << ": " << result.err;
    EXPECT_EQ(line_count(result.err), 1u) << c.name << ": " << result.err;
    EXPECT_EQ(read_file(bench.file("load.pers")), load) << c.name;
    EXPECT_EQ(bench.radio().counters().characters_received, 0u) << c.name << ": port not opened";
    // The names alone show three things: no trace was started, no output or suspect file was
    // written by the two reads, and no named backup was made by the loads.
    EXPECT_EQ(entries_of(bench.dir()), (std::set<std::string>{"load.pers", "sub"})) << c.name;
  }
}

// A trace that cannot be written (a full disk: /dev/full) does not stop the job; its end says
// that the trace is incomplete.
TEST(TraceFile, ATraceThatCannotBeWrittenIsAWarning) {
  // Each write to this device fails as on a full disk. Systems that lack it skip the test, since
  // there is no other simple way to get that failure without filling a disk.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  Bench bench(uhf16_radio());
  ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
  const ProgramRun result =
      bench.run("readradio", {"out.pers"}, {}, {{"RADIO_TRACE", "/dev/full"}});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("readradio: warning: the line trace could not be written (is the "
                            "disk full?); it is incomplete"),
            std::string::npos)
      << result.err;
  // The read itself is complete in spite of the trace: 3218 is the full length of a Personality
  // file, given as a plain number here and as personality_size in the other tests.
  EXPECT_EQ(fs::file_size(bench.file("out.pers")), 3218u);
}

// ---------------------------------------------------------------------------------------------
// A suspect download never replaces a good file.

TEST(SuspectDownload, ExistingFileUnchangedSuspectBesideItExitFour) {
  SimulatedRadioOptions options;
  options.faults.bad_checksum = true;
  Bench bench(options);
  ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
  // The file already there is a valid one for another model, so if the download did replace it,
  // the comparison of contents below could not miss it.
  const std::string good = example_file("vhf4.pers");
  write_file(bench.file("radio.pers"), good);
  const ProgramRun result = bench.run("readradio", {"radio.pers"});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 4) << result.err;
  EXPECT_EQ(read_file(bench.file("radio.pers")), good);
  // A file that readradio replaces is first copied to the backup folder. Nothing is replaced here,
  // so a copy would mean that the program had started to do so.
  EXPECT_TRUE(bench.backups().empty()) << "nothing replaced, nothing kept";
  EXPECT_EQ(read_file(bench.file("radio.pers.suspect")).size(), personality_size);
  EXPECT_EQ(entries_of(bench.dir()), (std::set<std::string>{"radio.pers", "radio.pers.suspect"}));
  EXPECT_EQ(bench.radio().counters().downloads, 3) << "the read and two retries";
  EXPECT_NE(result.err.find("radio.pers.suspect"), std::string::npos) << result.err;
  EXPECT_EQ(line_count(result.err), 3u) << "a line per retry, then the end: " << result.err;
}

TEST(SuspectDownload, RetriesAsAsked) {
  const struct {
    std::vector<std::string> args;
    // One more than the number given to --retries, because the first try is not a retry: 0 gives 1
    // download and 4 gives 5. Without the option it is 3.
    int downloads;
  } cases[] = {{{"--retries", "0", "radio.pers"}, 1}, {{"--retries", "4", "radio.pers"}, 5}};
  for (const auto& c : cases) {
    SimulatedRadioOptions options;
    options.faults.bad_checksum = true;
    Bench bench(options);
    ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
    const ProgramRun result = bench.run("readradio", c.args);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 4) << result.err;
    EXPECT_EQ(bench.radio().counters().downloads, c.downloads);
    EXPECT_FALSE(fs::exists(bench.file("radio.pers"))) << "not created";
    EXPECT_TRUE(fs::exists(bench.file("radio.pers.suspect")));
  }
}

TEST(SuspectDownload, NoiseOnTheFirstTryOnly) {
  SimulatedRadioOptions options;
  options.memory = fresh_radio_image(16, 3);
  options.faults.noise_every = 50;
  // The noise stops after the first download, so the second one checks out and the run ends with
  // 0. Two downloads, and not three, show that the program stops reading as soon as one is good.
  options.faults.noisy_downloads = 1;
  Bench bench(options);
  ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
  const ProgramRun result = bench.run("readradio", {"radio.pers"});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(bench.radio().counters().downloads, 2);
  EXPECT_EQ(line_count(result.err), 1u) << "the retry says so: " << result.err;
  // The first, spoiled download must leave no ".suspect" file behind once a later try has
  // succeeded.
  EXPECT_EQ(entries_of(bench.dir()), std::set<std::string>{"radio.pers"});
  EXPECT_EQ(read_file(bench.file("radio.pers")).size(), personality_size);
}

// ---------------------------------------------------------------------------------------------
// Clean ends on a stop signal.

// The port's settings and exclusive mode as another program sees them.
struct PortView {
  termios settings{};
  int exclusive = -1;  // -1 where it cannot be seen: qemu-user does not pass TIOCGEXCL through
};

PortView view_port(int fd) {
  PortView view;
  // An EXPECT, because the ASSERT macros return without a value and can be used only in functions
  // that return void. The caller goes on with a zeroed settings structure if this fails.
  EXPECT_EQ(tcgetattr(fd, &view.settings), 0);
  // Set again on failure so that the field is -1 whatever the call did to it. Before and after
  // then both read -1, and the comparison passes where the mode cannot be seen.
  if (ioctl(fd, TIOCGEXCL, &view.exclusive) != 0) view.exclusive = -1;
  return view;
}

struct SignalCase {
  const char* name;
  const char* program;
  std::vector<std::string> options;
  const char* example;  // the file to load, or nullptr for a read
  int channels;
  int answer_wake_call;
  int signal_number;
  // Tested each time the run helper calls back, so it has to stay true long enough to be seen.
  // "More than 300 characters sent" holds for the rest of a paced read, and one wake-up call holds
  // until the second, which is why those cases answer at the third.
  std::function<bool(const RadioCounters&)> when;  // the signal goes when this holds
  std::string message;                             // a part of the last line on standard error
  std::size_t lines = 1;                           // on standard error
};

// The signals come at each stage: the wake-up, the read for a backup, the upload and the
// read-back. Each must end with its own exit code and message, the port as it was found, and no
// temporary file. Exit codes are 128 plus the signal's number, so SIGINT (2) gives 130 and SIGTERM
// (15) gives 143.
TEST(StopSignal, CleanEndWithTheSignalsExitCode) {
  const SignalCase cases[] = {
      {"SIGTERM in a paced 128-channel read",
       "readradio",
       {},
       nullptr,
       128,
       1,
       SIGTERM,
       [](const RadioCounters& c) { return c.downloads == 1 && c.characters_sent > 300; },
       "interrupted by SIGTERM while reading the radio"},
      {"SIGINT during the wake-up of a read",
       "readradio",
       {},
       nullptr,
       16,
       3,
       SIGINT,
       [](const RadioCounters& c) { return c.wake_calls == 1; },
       "interrupted by SIGINT while reading the radio"},
      // Unread before the load, so that the run is not 34 seconds longer (the warning says so).
      {"SIGTERM while checking a paced 128-channel load",
       "writeradio",
       {"--no-backup"},
       "vhf128.pers",
       128,
       1,
       SIGTERM,
       [](const RadioCounters& c) { return c.downloads == 1 && c.characters_sent > 300; },
       "the load was sent but not checked",
       2},
      {"SIGHUP before anything was loaded",
       "writeradio",
       {},
       "vhf128.pers",
       128,
       3,
       SIGHUP,
       [](const RadioCounters& c) { return c.wake_calls == 1; },
       "nothing was loaded"},
      {"SIGTERM in the paced read before a 16-channel load",
       "writeradio",
       {},
       "uhf16.pers",
       16,
       1,
       SIGTERM,
       [](const RadioCounters& c) { return c.downloads == 1 && c.characters_sent > 300; },
       "while reading the radio for the backup"},
      {"SIGQUIT (Ctrl-\\) in the middle of a paced 128-channel load",
       "writeradio",
       {"--no-backup"},
       "vhf128.pers",
       128,
       1,
       SIGQUIT,
       [](const RadioCounters& c) { return c.blocks_stored >= 2 && c.downloads == 0; },
       "interrupted by SIGQUIT while loading the radio",
       2},
  };
  for (const auto& c : cases) {
    SimulatedRadioOptions options;
    options.channels = c.channels;
    options.band_index = c.channels == 16 ? 3 : 1;  // the band of the example loaded
    // Without pacing, a whole transfer could be over before the callback looked at the counters
    // once, and the signal would come too late to interrupt anything.
    options.pace = true;
    options.faults.answer_wake_call = c.answer_wake_call;
    Bench bench(options);
    ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
    std::vector<std::string> args = c.options;
    args.push_back("radio.pers");
    std::string load;
    if (c.example != nullptr) {
      load = example_file(c.example);
      write_file(bench.file("radio.pers"), load);
    }
    // Another program's view of the port, open before the run.
    const int other =
        ::open(bench.radio().device_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // This descriptor has to be open before the run: while a program holds the port in exclusive
    // mode, an ordinary user's later open fails. O_CLOEXEC keeps it out of the programs started
    // here, so it does not count as theirs.
    ASSERT_GE(other, 0);
    const PortView before = view_port(other);
    // If the port were exclusive already, finding it the same afterwards would not show that the
    // program had released it. A value of -1, not visible, is let through.
    ASSERT_NE(before.exclusive, 1);

    bool sent = false;
    const ProgramRun result = bench.run(c.program, args, [&](int pid) {
      // The flag makes sure that one signal is sent and no second one while the program is
      // cleaning up. It also tells the check after the run whether the wanted moment was reached
      // at all.
      if (!sent && c.when(bench.radio().counters())) {
        ::kill(pid, c.signal_number);
        sent = true;
      }
    });
    ASSERT_FALSE(result.timed_out) << c.name;
    ASSERT_TRUE(sent) << c.name << ": the run ended before the signal: " << result.err;
    EXPECT_EQ(result.status, 128 + c.signal_number) << c.name << ": " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
    EXPECT_EQ(line_count(result.err), c.lines) << c.name << ": " << result.err;

    const PortView after = view_port(other);
    EXPECT_EQ(after.exclusive, before.exclusive) << c.name << ": exclusive mode released";
    // Speed and flags must be back to what they were before the run, although the program had set
    // the line up for the radio. The next user of the port would otherwise inherit those settings.
    EXPECT_EQ(cfgetospeed(&after.settings), cfgetospeed(&before.settings)) << c.name;
    EXPECT_EQ(after.settings.c_cflag, before.settings.c_cflag) << c.name;
    EXPECT_EQ(after.settings.c_lflag, before.settings.c_lflag) << c.name;
    EXPECT_EQ(after.settings.c_iflag, before.settings.c_iflag) << c.name;
    ::close(other);
    // A second program can have the port at once.
    const int again = ::open(bench.radio().device_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(again, 0) << c.name;
    if (again >= 0) {
      // LOCK_NB makes this fail at once instead of waiting if the lock is still held. Such a lock
      // belongs to an open of the file, so the check uses a fresh one, as a second program would.
      EXPECT_EQ(::flock(again, LOCK_EX | LOCK_NB), 0) << c.name << ": the lock released";
      ::close(again);
    }

    if (c.example == nullptr) {
      EXPECT_TRUE(entries_of(bench.dir()).empty()) << c.name << ": no file, no temporary file";
    } else {
      EXPECT_EQ(entries_of(bench.dir()), std::set<std::string>{"radio.pers"}) << c.name;
      // Only the length is compared, as a load that was under way may already have its stamp in
      // the file. What matters is that a signal does not leave it cut short.
      EXPECT_EQ(read_file(bench.file("radio.pers")).size(), personality_size) << c.name;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Started without standard error (2>&-): the first file or port a program opens would take
// its number, and get its messages (appended to the Personality file) or its progress text
// (sent down the serial line to the radio).

TEST(ClosedStandardStreams, NoFileOrPortTakesTheirPlace) {
  Bench bench;
  ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
  // Values the radio cannot take: the load ends with its list of problems on standard error.
  const std::string not_loadable(personality_size, 'x');
  write_file(bench.file("bad.pers"), not_loadable);
  const ProgramRun load = bench.run_with_closed("writeradio", {"bad.pers"}, {2});
  ASSERT_FALSE(load.timed_out);
  EXPECT_EQ(load.status, 3);
  const std::string after = read_file(bench.file("bad.pers"));
  // Text appended to the file would make it longer, and the failure message then prints the part
  // beyond the proper length. The std::min guards that substr, which throws when its start lies
  // past the end of a shorter file.
  EXPECT_EQ(after.size(), personality_size)
      << "the error line went into it: " << after.substr(std::min(after.size(), personality_size));
  // Compared inside EXPECT_TRUE, so a failure does not print two strings of a whole file's length.
  EXPECT_TRUE(after.substr(0, personality_size) == not_loadable);

  // A whole read, with standard output closed too: the port is no terminal for the progress.
  const ProgramRun read = bench.run_with_closed("readradio", {"radio.pers"}, {1, 2});
  ASSERT_FALSE(read.timed_out);
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read_file(bench.file("radio.pers")).size(), personality_size);
  // Progress text written to the port by mistake would reach the radio as characters outside its
  // protocol, and the simulated radio records those.
  EXPECT_TRUE(bench.radio().protocol_errors().empty())
      << ::testing::PrintToString(bench.radio().protocol_errors());
  EXPECT_EQ(bench.radio().counters().wake_calls, 1);
}

// ---------------------------------------------------------------------------------------------
// Names that are not regular files never block.

TEST(NotRegularFiles, RefusedOrWarnedAtOnce) {
  Bench bench(uhf16_radio());
  ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
  // Opening a FIFO in the ordinary way waits until some program opens the other end, and none does
  // here. A program that did so would hang until the run limit, which is why each run below checks
  // timed_out before anything else.
  ASSERT_EQ(::mkfifo(bench.file("fifo").c_str(), 0600), 0);
  write_file(bench.file("load.pers"), example_file("uhf16.pers"));

  // A FIFO as the Personality file to load, or as readradio's output: refused, radio untouched.
  const ProgramRun load = bench.run("writeradio", {"fifo"});
  ASSERT_FALSE(load.timed_out);
  EXPECT_EQ(load.status, 1) << load.err;
  EXPECT_NE(load.err.find("is a FIFO, not a regular file"), std::string::npos) << load.err;
  const ProgramRun read = bench.run("readradio", {"fifo"});
  ASSERT_FALSE(read.timed_out);
  EXPECT_EQ(read.status, 1) << read.err;
  EXPECT_NE(read.err.find("is a FIFO, not a regular file"), std::string::npos) << read.err;
  // Covers both the load and the read above. The FIFO was noticed while the port was still unused,
  // so the radio was not even woken.
  EXPECT_EQ(bench.radio().counters().characters_received, 0u);
  const ProgramRun print = bench.run("printpers", {"fifo"});
  ASSERT_FALSE(print.timed_out);
  EXPECT_EQ(print.status, 1) << print.err;
  EXPECT_NE(print.err.find("is a FIFO, not a regular file"), std::string::npos) << print.err;

  // A FIFO as the Site file, or as the trace with no reader: a warning, and the run goes on.
  fs::create_directories(bench.site_file().parent_path());
  ASSERT_EQ(::mkfifo(bench.site_file().c_str(), 0600), 0);
  const ProgramRun site = bench.run("readradio", {"radio.pers"});
  ASSERT_FALSE(site.timed_out);
  EXPECT_EQ(site.status, 0) << site.err;
  EXPECT_NE(site.err.find("is a FIFO, not a regular file; it is taken as missing"),
            std::string::npos)
      << site.err;
  // Taken away so that the next run warns about the trace alone; the count of one line at the end
  // of the test depends on it.
  fs::remove(bench.site_file());

  const ProgramRun trace =
      bench.run("writeradio", {"load.pers"}, {}, {{"RADIO_TRACE", bench.file("fifo").string()}});
  ASSERT_FALSE(trace.timed_out);
  EXPECT_EQ(trace.status, 0) << trace.err;
  // Unlike the file to load, a trace is not needed for the job, so the same kind of file gives a
  // warning here and the load still ends with 0.
  EXPECT_NE(trace.err.find("it is a FIFO that no program is reading"), std::string::npos)
      << trace.err;
  EXPECT_EQ(line_count(trace.err), 1u) << trace.err;
}

TEST(NotRegularFiles, SymbolicLinksAsReadradiosOutput) {
  Bench bench;
  ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
  fs::create_directory(bench.file("real"));
  // The target does not exist yet. The program must create it in the folder the link points to,
  // and not put a regular file in place of the link.
  fs::create_symlink("real/new.pers", bench.file("dangling.pers"));
  ASSERT_EQ(bench.run("readradio", {"dangling.pers"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(bench.file("dangling.pers")));
  EXPECT_EQ(read_file(bench.file("real/new.pers")).size(), personality_size);

  const std::string old = example_file("vhf4.pers");
  write_file(bench.file("real/old.pers"), old);
  fs::create_symlink("real/old.pers", bench.file("existing.pers"));
  ASSERT_EQ(bench.run("readradio", {"existing.pers"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(bench.file("existing.pers")));
  EXPECT_EQ(read_file(bench.file("real/old.pers")).size(), personality_size);
  EXPECT_NE(read_file(bench.file("real/old.pers")), old);
  // One copy after two reads: the first went through the dangling link and replaced nothing, the
  // second replaced old.pers. The copy holds the old contents byte for byte.
  ASSERT_EQ(bench.backups().size(), 1u) << "what the link's file held is kept";
  EXPECT_EQ(read_file(bench.backup_dir() / *bench.backups().begin()), old);
}

// ---------------------------------------------------------------------------------------------
// Command lines: help and version open nothing; a wrong one is exit 64; "--" ends the options.

TEST(CommandLine, HelpVersionAndUsageErrorsOpenNothing) {
  const struct {
    const char* program;
    std::vector<std::string> args;
    int status;
    // An empty string here or in err checks nothing, since find returns 0 for it and that is not
    // npos. A help or version case therefore says nothing about standard error.
    const char* out;  // a part of standard output
    const char* err;  // a part of standard error
  } cases[] = {
      {"writeradio", {"--help"}, 0, "Usage: writeradio", ""},
      {"writeradio", {"-h"}, 0, "--no-verify", ""},
      {"writeradio", {"--version"}, 0, "writeradio ", ""},
      {"writeradio", {"--frobnicate", "load.pers"}, 64, "", "--help"},
      {"writeradio", {"--backup"}, 64, "", "--help"},
      {"readradio", {"--help"}, 0, "Usage: readradio", ""},
      {"readradio", {"-h", "radio.pers"}, 0, "--retries", ""},
      {"readradio", {"--version"}, 0, "readradio ", ""},
      {"readradio", {"-x", "radio.pers"}, 64, "", "--help"},
      {"readradio", {"--retries", "many", "radio.pers"}, 64, "", "--help"},
  };
  for (const auto& c : cases) {
    Bench bench;
    ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
    const ProgramRun result = bench.run(c.program, c.args);
    // Takes the first argument, so each case in the table needs at least one.
    const std::string name = std::string(c.program) + " " + c.args.front();
    ASSERT_FALSE(result.timed_out) << name;
    EXPECT_EQ(result.status, c.status) << name << ": " << result.err;
    EXPECT_NE(result.out.find(c.out), std::string::npos) << name << ": " << result.out;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << name << ": " << result.err;
    if (c.status == 64) {
      // A usage error is exactly two lines, and the case table requires that they mention --help.
      EXPECT_EQ(line_count(result.err), 2u) << name << ": " << result.err;
    }
    EXPECT_TRUE(entries_of(bench.dir()).empty()) << name << ": no file created";
    EXPECT_EQ(bench.radio().counters().characters_received, 0u) << name << ": nothing sent";
  }
}

// All the runs share one radio and one folder, and their order matters: two.pers, read from the
// radio partway through, is the file that the last run loads back.
TEST(CommandLine, SeedCommandLinesAndADashFileName) {
  Bench bench(uhf16_radio());
  ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
  const std::string load = example_file("uhf16.pers");
  write_file(bench.file("-x.pers"), load);
  write_file(bench.file("b.pers"), load);

  const ProgramRun dash_load = bench.run("writeradio", {"--", "-x.pers"});
  EXPECT_EQ(dash_load.status, 0) << dash_load.err;
  EXPECT_NE(read_file(bench.file("-x.pers")), load) << "stamped";
  // The "--" protects just what follows it. The unknown option in front still gives exit 64, and
  // -y.pers is then read properly by the next run.
  const ProgramRun dash_read = bench.run("readradio", {"--no-such", "--", "-y.pers"});
  EXPECT_EQ(dash_read.status, 64) << "an unknown option before -- is still one";
  const ProgramRun read_dash = bench.run("readradio", {"--", "-y.pers"});
  EXPECT_EQ(read_dash.status, 0) << read_dash.err;
  EXPECT_TRUE(fs::exists(bench.file("-y.pers")));

  // readradio FILE SECOND: the second is accepted and ignored, with a warning.
  const ProgramRun two = bench.run("readradio", {"two.pers", "ignored.pers"});
  EXPECT_EQ(two.status, 0) << two.err;
  EXPECT_NE(two.err.find("ignored.pers"), std::string::npos) << two.err;
  EXPECT_TRUE(fs::exists(bench.file("two.pers")));
  EXPECT_FALSE(fs::exists(bench.file("ignored.pers")));

  // writeradio A B: A is loaded, B left alone, with a warning.
  const ProgramRun extra = bench.run("writeradio", {"-x.pers", "b.pers"});
  EXPECT_EQ(extra.status, 64) << "a name starting with - is an option without --";
  // two.pers was read from this same radio, so its model and band fit and the load goes through.
  // The second name brings a warning that mentions it, and the comparison below shows that b.pers
  // was neither loaded nor stamped.
  const ProgramRun a_b = bench.run("writeradio", {"two.pers", "b.pers"});
  EXPECT_EQ(a_b.status, 0) << a_b.err;
  EXPECT_NE(a_b.err.find("b.pers"), std::string::npos) << a_b.err;
  EXPECT_EQ(read_file(bench.file("b.pers")), load);
}

}  // namespace
}  // namespace radioprog
