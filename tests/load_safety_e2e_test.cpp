// A load that can be trusted, end to end: the real writeradio and readradio (from
// RADIOPROG_BIN_DIR) against the simulated radio on a pseudo-terminal, in the ways a radio, a
// line or a technician can spoil a run: characters left over on the line, noise, a radio that
// stores a block wrongly or changes bytes by itself, a model that does not fit, a download that
// does not check out, a stop signal in the middle, and names that are not regular files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "personality.hpp"
#include "program_run.hpp"
#include "radio_image.hpp"
#include "radio_memory.hpp"
#include "simulated_radio.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;
using testing_support::program_path;
using testing_support::ProgramRun;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::TempDir;
using testing_support::write_file;

constexpr auto run_limit = std::chrono::seconds(60);

std::set<std::string> entries_of(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

std::string example_file(const char* name) {
  return read_file(fs::path(RADIOPROG_EXAMPLES_DIR) / name);
}

// A simulated radio on COM1 and a work folder; runs the programs against it.
class Bench {
 public:
  explicit Bench(SimulatedRadioOptions options = {}) : radio_(std::move(options)) {}

  SimulatedRadio& radio() { return radio_; }
  const fs::path& dir() const { return work_.path(); }
  fs::path file(const std::string& name) const { return work_.path() / name; }

  ProgramRun run(const std::string& program, const std::vector<std::string>& args,
                 const std::function<void(int)>& meanwhile = {},
                 std::map<std::string, std::string> env = {}) {
    env.emplace("RADIO_DRIVE_ROOT", drive_.path().string());
    env.emplace("RADIO_TRACE", "");
    env.emplace("RADIO_COM1", radio_.device_path());
    return run_program(program_path(program), args, work_.path(), env, run_limit, {}, meanwhile);
  }

  // The drive root's Site file path, for the cases that put something there.
  fs::path site_file() const { return drive_.path() / "zel" / "zel.ovr"; }

 private:
  TempDir work_;
  TempDir drive_;
  SimulatedRadio radio_;
};

// ---------------------------------------------------------------------------------------------
// A clean line: what one exchange left on the line never answers the next one's wake-up call.

TEST(CleanLine, ShortImageInALongMemoryReadTwice) {
  // A 128-channel radio whose memory holds a 16-block image: it sends 4096 characters, the
  // reader takes 1024 (the ninth character is "1"), and the rest waits at the port.
  SimulatedRadioOptions options;
  options.channels = 128;
  options.memory = fresh_radio_image(16);
  Bench bench(options);
  ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
  for (int run = 1; run <= 3; ++run) {
    const ProgramRun result = bench.run("readradio", {"radio.pers"});
    ASSERT_FALSE(result.timed_out) << "run " << run;
    EXPECT_EQ(result.status, 0) << "run " << run << ": " << result.err;
  }
  EXPECT_EQ(bench.radio().counters().downloads, 3);
}

TEST(CleanLine, NoisyRadioReadTwiceAlwaysWakes) {
  SimulatedRadioOptions options;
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
  ASSERT_TRUE(bench.radio().wait_until([](const RadioCounters& c) { return c.hang_ups >= 1; }));

  // Holding the port open keeps the radio's end from a hang-up while the "H" goes out.
  const int holder = ::open(bench.radio().device_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  const std::size_t sent_before = bench.radio().counters().characters_sent;
  bench.radio().send_unasked("H");
  ASSERT_TRUE(bench.radio().wait_until(
      [&](const RadioCounters& c) { return c.characters_sent == sent_before + 1; }));
  const ProgramRun result = bench.run("readradio", {"second.pers"});
  ::close(holder);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(bench.radio().counters().wake_calls, 1) << "no call: the waiting H answered";
  EXPECT_EQ(bench.radio().counters().downloads, 2);
}

TEST(CleanLine, AStrayCharacterAfterTheIdentificationStartsANewCall) {
  const struct {
    std::uint8_t stray;
    int wake_calls;
  } cases[] = {{'X', 2}, {'H', 1}};
  for (const auto& c : cases) {
    SimulatedRadioOptions options;
    options.faults.after_identification = c.stray;
    Bench bench(options);
    ASSERT_TRUE(bench.radio().running()) << bench.radio().error();
    write_file(bench.file("load.pers"), example_file("uhf16.pers"));
    const ProgramRun result = bench.run("writeradio", {"load.pers"});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(bench.radio().counters().wake_calls, c.wake_calls) << c.stray;
    EXPECT_EQ(bench.radio().counters().uploads_completed, 1) << c.stray;
  }
}

}  // namespace
}  // namespace radioprog
