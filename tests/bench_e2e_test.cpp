// writeradio --repeat, the bench run, as the real program against the simulated radio on a
// pseudo-terminal: how a stop ends it, between radios and during a load, and what it leaves:
// the master as it was, each radio's stamped copy and backup in the stamped folder, and in each
// radio what its copy says.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "codec/image_builder.hpp"
#include "format/personality.hpp"
#include "format/radio_image.hpp"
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

constexpr std::size_t software_id_offset = 147;

std::set<std::string> entries_of(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

Personality from_file(const std::string& bytes) {
  Personality p;
  std::copy_n(bytes.begin(), std::min(bytes.size(), personality_size), p.bytes().begin());
  return p;
}

// Whether the radio holds the image of the Personality file `file`, as a load sends it.
bool holds(const SimulatedRadio& radio, const RadioImage& memory, const std::string& file) {
  const Personality p = from_file(file);
  RadioImage sent = build_radio_image(p);
  store_image_checksum(sent, p.model_index());
  const std::size_t size = image_geometry_for_model(p.model_index()).size;
  return radio.memory_size() == size &&
         std::equal(sent.bytes().begin(), sent.bytes().begin() + static_cast<long>(size),
                    memory.bytes().begin());
}

// A work folder with the master crew.pers (the 16-channel example) and the stamped folder.
class BenchRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(program_path("writeradio")));
    master_ = read_file(fs::path(RADIOPROG_EXAMPLES_DIR) / "uhf16.pers");
    ASSERT_EQ(master_.size(), personality_size);
    write_file(master(), master_);
    fs::create_directory(stamped());
  }

  fs::path master() const { return work_.path() / "crew.pers"; }
  fs::path stamped() const { return work_.path() / "batch"; }

  ProgramRun bench(const SimulatedRadio& radio, const std::vector<std::string>& options,
                   const std::function<void(int)>& meanwhile = {}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--stamped", stamped().string(), master().string()});
    return run_program(program_path("writeradio"), args, work_.path(),
                       {{"RADIO_COM1", radio.device_path()},
                        {"RADIO_DRIVE_ROOT", root_.path().string()},
                        {"RADIO_TRACE", ""}},
                       std::chrono::seconds(100), {}, meanwhile);
  }

  std::string master_;
  TempDir work_;
  TempDir root_;
};

TEST_F(BenchRun, AStopBetweenRadiosEndsWithTheSummaryAndAStopDuringALoadAsALoadEnds) {
  const struct {
    const char* name;
    // When the signal goes, by the radio's counters.
    std::function<bool(const RadioCounters&)> when;
    int status;
    std::vector<std::string> lines;  // standard error, in order
    bool loaded;
  } cases[] = {
      {"SIGINT while the loaded radio is still on the line: a clean end",
       // Two calls after the check's download: the run is asking whether the radio has gone.
       [at_check = -1](const RadioCounters& c) mutable {
         if (at_check < 0 && c.uploads_completed == 1 && c.downloads == 2) at_check = c.wake_calls;
         return at_check >= 0 && c.wake_calls >= at_check + 2;
       },
       0,
       {"writeradio: waiting for radio 1 on COM1 (@)", "radio 1 done: id 30 37, checked",
        "writeradio: take radio 1 off the line; waiting until it stops answering",
        "writeradio: stopped between radios: 1 loaded, 0 refused, 0 failed"},
       true},
      {"SIGINT while the load is checked: that load's end, then the summary",
       [](const RadioCounters& c) { return c.uploads_completed == 1 && c.downloads == 2; },
       130,
       {"writeradio: waiting for radio 1 on COM1 (@)",
        "writeradio: interrupted by SIGINT while checking the load on COM1 (@); the load was sent "
        "but not checked; @/crew-1-3037.pers is stamped",
        "writeradio: stopped during radio 1: 0 loaded, 0 refused, 0 failed"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(stamped());
    fs::create_directory(stamped());
    SimulatedRadioOptions options;
    options.id = {'S', 'R', '0', '7'};
    options.pace = true;
    SimulatedRadio radio(options);
    ASSERT_TRUE(radio.running()) << radio.error();

    bool sent = false;
    const ProgramRun run = bench(radio, {"--repeat", "--no-log"}, [&](int pid) {
      if (!sent && c.when(radio.counters())) {
        ::kill(pid, SIGINT);
        sent = true;
      }
    });
    ASSERT_FALSE(run.timed_out);
    ASSERT_TRUE(sent) << run.err;
    EXPECT_EQ(run.status, c.status) << run.err;
    std::string expected;
    for (std::string line : c.lines) {
      for (auto at = line.find('@'); at != std::string::npos; at = line.find('@')) {
        line.replace(at, 1,
                     line.compare(at, 2, "@/") == 0 ? stamped().string() : radio.device_path());
      }
      expected += line + "\n";
    }
    EXPECT_EQ(run.err, expected);

    EXPECT_EQ(read_file(master()), master_) << "the master is never stamped";
    EXPECT_EQ(entries_of(stamped()),
              (std::set<std::string>{"crew-1-3037.pers", "crew-1-3037.before.pers"}));
    const std::string copy = read_file(stamped() / "crew-1-3037.pers");
    ASSERT_EQ(copy.size(), personality_size);
    EXPECT_EQ(copy.substr(software_id_offset, 2), "07") << "the radio's own id in its copy";
    EXPECT_EQ(read_file(stamped() / "crew-1-3037.before.pers").size(), personality_size);
    EXPECT_EQ(holds(radio, radio.memory(), copy), c.loaded);
  }
}

}  // namespace
}  // namespace radioprog
