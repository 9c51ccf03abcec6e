// writeradio --repeat, the bench run, as the real program against the simulated radio on a
// pseudo-terminal: a series of five radios with a refused one and one unplugged mid-load, and
// how a stop ends a run, between radios and during a load; and what it leaves: the master as
// it was, each radio's stamped copy in the stamped folder, what each radio held in the backup
// folder, and in each radio what its copy says.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "codec/image_builder.hpp"
#include "format/personality.hpp"
#include "format/personality_layout.hpp"
#include "format/radio_image.hpp"
#include "radiosim/simulated_radio.hpp"
#include "shoplog/shop_log.hpp"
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

std::set<std::string> entries_of(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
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
  fs::path backups() const { return root_.path() / "backups"; }

  // The copies kept in the backup folder whose names end in `ending`.
  int kept(const std::string& ending) const {
    int count = 0;
    if (!fs::exists(backups())) return 0;
    for (const auto& entry : fs::directory_iterator(backups())) {
      if (entry.path().filename().string().ends_with(ending)) ++count;
    }
    return count;
  }

  ProgramRun bench(const SimulatedRadio& radio, const std::vector<std::string>& options,
                   const std::function<void(int)>& meanwhile = {}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--stamped", stamped().string(), master().string()});
    return run_program(program_path("writeradio"), args, work_.path(),
                       {{"RADIO_COM1", radio.device_path()},
                        {"RADIO_DRIVE_ROOT", root_.path().string()},
                        {"RADIO_BACKUP_DIR", backups().string()},
                        {"RADIO_TRACE", ""}},
                       std::chrono::seconds(110), {}, meanwhile);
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
       {"writeradio: waiting for radio 1 on COM1 (@)",
        "radio 1 done: id SR07 (53 52 30 37), checked",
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
    fs::remove_all(backups());
    SimulatedRadioOptions options;
    options.id = {'S', 'R', '0', '7'};
    options.band_index = 3;  // the master's band, UHF 440 - 470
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
    EXPECT_EQ(entries_of(stamped()), (std::set<std::string>{"crew-1-3037.pers"}));
    const std::string copy = read_file(stamped() / "crew-1-3037.pers");
    ASSERT_EQ(copy.size(), personality_size);
    EXPECT_EQ(copy.substr(personality_layout::software_id_offset, 2), "07")
        << "the radio's own id in its copy";
    EXPECT_EQ(kept("-SR07-16ch.pers"), 1) << "what the radio held is kept";
    EXPECT_EQ(holds(radio, radio.memory(), copy), c.loaded);
  }
}

// The trace of the line is never one of the run's files: the master is refused as the trace
// before the port is opened, and nothing is written.
TEST_F(BenchRun, TheMasterIsNeverTheTrace) {
  SimulatedRadioOptions options;
  options.band_index = 3;
  SimulatedRadio radio(options);
  ASSERT_TRUE(radio.running()) << radio.error();
  const ProgramRun run =
      run_program(program_path("writeradio"),
                  {"--repeat", "1", "--no-log", "--stamped", stamped().string(), master().string()},
                  work_.path(),
                  {{"RADIO_COM1", radio.device_path()},
                   {"RADIO_DRIVE_ROOT", root_.path().string()},
                   {"RADIO_BACKUP_DIR", backups().string()},
                   {"RADIO_TRACE", master().string()}},
                  std::chrono::seconds(30));
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "writeradio: the trace file " + master().string() + " (RADIO_TRACE) is " +
                         master().string() +
                         ", a file of this run, which the trace would spoil; name another file "
                         "for the trace; nothing was loaded\n");
  EXPECT_EQ(read_file(master()), master_);
  EXPECT_TRUE(entries_of(stamped()).empty());
  EXPECT_EQ(radio.counters().characters_received, 0u) << "the port was not opened";
}

// Five radios one after another: the second is a 128-channel radio (the master is for 16
// channels: refused, and the run goes on), the fourth is unplugged in the middle of its load (it
// fails, and the run goes on). Only the loaded radios get a stamped copy; the worst result, the
// refusal, is the run's exit code. The radios come 10 s apart, the simulated series' default
// 5 s, or 3 s: however soon the next radio comes after one is taken off (even before the run
// has seen the last one gone), it is told apart by its identification, and the run never waits
// on for a radio that has gone.
class FiveRadios : public BenchRun, public ::testing::WithParamInterface<int> {};

TEST_P(FiveRadios, OneOfAnotherModelAndOneUnpluggedMidLoad) {
  SimulatedRadioOptions options;
  BenchSeries series;
  series.radios = 5;
  if (GetParam() != 0) series.plug_in_after = std::chrono::milliseconds(GetParam());
  series.channels = {{2, 128}};
  series.unplug_mid_load = 4;
  options.bench = series;
  options.band_index = 3;  // the master's band, UHF 440 - 470
  SimulatedRadio radio(options);
  ASSERT_TRUE(radio.running()) << radio.error();

  const fs::path log = work_.path() / "shop.sqlite";
  const ProgramRun run = bench(radio, {"--repeat", "5", "--log", log.string()});
  ASSERT_FALSE(run.timed_out) << run.err;
  EXPECT_EQ(run.status, 3) << "the refusal is the worst of the five: " << run.err;

  // Each radio's line, in order, among the notices; the summary last.
  std::vector<std::string> results;
  for (std::size_t at = 0, end; at < run.err.size(); at = end + 1) {
    end = run.err.find('\n', at);
    if (end == std::string::npos) end = run.err.size();
    const std::string line = run.err.substr(at, end - at);
    if (line.rfind("radio ", 0) == 0 || line.rfind("writeradio: radio ", 0) == 0 ||
        line.rfind("writeradio: 5 radios", 0) == 0) {
      results.push_back(line.substr(
          0, line.find(": the") == std::string::npos ? line.size() : line.find(": the")));
    }
  }
  EXPECT_EQ(results, (std::vector<std::string>{
                         "radio 1 done: id SR01 (53 52 30 31), checked",
                         "writeradio: radio 2 refused: id SR02 (53 52 30 32)",
                         "radio 3 done: id SR03 (53 52 30 33), checked",
                         "writeradio: radio 4 failed: id SR04 (53 52 30 34): COM1 (" +
                             radio.device_path() + ")",
                         "radio 5 done: id SR05 (53 52 30 35), checked",
                         "writeradio: 5 radios: 3 loaded, 1 refused, 1 failed",
                     }))
      << run.err;
  EXPECT_NE(run.err.find("is a 128-channel UHF 440 - 470 radio and " +
                         (stamped() / "crew-2-3032.pers").string() +
                         " is for a 16-channel UHF 440 - 470 radio"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("the load was cut off or could not be checked; the radio may hold an "
                         "incomplete programming and must be loaded again"),
            std::string::npos)
      << "radio 4 is told what its load left: " << run.err;

  EXPECT_EQ(read_file(master()), master_) << "the master is never stamped";
  EXPECT_EQ(entries_of(stamped()),
            (std::set<std::string>{"crew-1-3031.pers", "crew-3-3033.pers", "crew-5-3035.pers"}))
      << "a copy for every radio loaded, none for the refused one or the one cut off";
  EXPECT_EQ(kept("-16ch.pers"), 4) << "what each 16-channel radio held is kept";
  EXPECT_EQ(kept("-128ch.pers"), 1) << "and the refused radio's";

  // Each radio's load is a row of its own in the shop log, with its number in the run, its id
  // (the refused one's too), its result, and the run's id, which radiolog lists them by.
  auto opened = ShopLog::open_existing(log);
  ASSERT_TRUE(opened.log) << opened.result.message;
  std::vector<LoggedJob> jobs;
  ASSERT_TRUE(opened.log->list_jobs({}, jobs).ok());
  ASSERT_EQ(jobs.size(), 5u);
  const std::string run_id = jobs[0].start.bench_run;
  EXPECT_FALSE(run_id.empty());
  EXPECT_NE(run.err.find("writeradio: the shop log has this run's radios as bench run " + run_id +
                         " (radiolog list --bench-run " + run_id + ")\n"),
            std::string::npos)
      << run.err;
  const char* statuses[] = {"ok", "not_loadable", "ok", "radio_failed", "ok"};
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE("the row of radio " + std::to_string(k));
    const LoggedJob& job = jobs[static_cast<std::size_t>(5 - k)];  // the latest first
    EXPECT_EQ(job.start.bench_radio, k);
    EXPECT_EQ(job.start.bench_run, run_id);
    ASSERT_TRUE(job.end);
    EXPECT_EQ(job.end->status, statuses[k - 1]);
    EXPECT_EQ(job.end->radio_id, "5352303" + std::to_string(k)) << "SR0" << k;
  }
  const auto listed = [&](const std::string& id) {
    const ProgramRun list =
        run_program(program_path("radiolog"), {"--log", log.string(), "list", "--bench-run", id},
                    work_.path(), {}, std::chrono::seconds(30));
    EXPECT_EQ(list.status, 0) << list.err;
    return static_cast<int>(std::count(list.out.begin(), list.out.end(), '\n'));
  };
  EXPECT_EQ(listed(run_id) - listed("another run"), 5) << "radiolog lists the run's radios";

  const std::vector<BenchRadio> radios = radio.radios();
  ASSERT_EQ(radios.size(), 5u);
  const RadioPlace places[] = {RadioPlace::done, RadioPlace::done, RadioPlace::done,
                               RadioPlace::unplugged_mid_load, RadioPlace::done};
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE("radio " + std::to_string(k));
    const BenchRadio& r = radios[static_cast<std::size_t>(k - 1)];
    EXPECT_EQ(r.place, places[k - 1]);
    if (k == 2) {
      EXPECT_EQ(r.counters.blocks_stored, 0) << "nothing was sent to the refused radio";
      continue;
    }
    if (k == 4) {
      EXPECT_EQ(r.counters.blocks_stored, 8) << "half the load, then unplugged";
      continue;
    }
    EXPECT_EQ(r.counters.wake_answers, 1) << "woken once: its load goes on from that call";
    EXPECT_EQ(r.counters.id_reads, 1) << "and identified once";
    const std::string copy =
        read_file(stamped() / ("crew-" + std::to_string(k) + "-303" + std::to_string(k) + ".pers"));
    ASSERT_EQ(copy.size(), personality_size);
    EXPECT_EQ(copy.substr(personality_layout::software_id_offset, 2), "0" + std::to_string(k));
    EXPECT_EQ(r.counters.uploads_completed, 1) << "loaded once, never twice";
    EXPECT_EQ(r.channels, 16);
    RadioImage memory = r.memory;
    Personality p = from_file(copy);
    RadioImage sent = build_radio_image(p);
    store_image_checksum(sent, p.model_index());
    EXPECT_TRUE(
        std::equal(sent.bytes().begin(), sent.bytes().begin() + 512, memory.bytes().begin()))
        << "the radio holds its own stamped copy";
  }
}

// A bench of two cables at once (writeradio --repeat 4 --port COM1 --port COM2), a series of
// radios on each: one count and one summary, each radio's line naming its cable, a copy of its
// own for each, every cable's radios loaded.
TEST_F(BenchRun, TwoCablesAtOnce) {
  std::vector<std::unique_ptr<SimulatedRadio>> cables;
  for (const std::uint8_t second : {'R', 'S'}) {
    SimulatedRadioOptions options;
    BenchSeries series;
    series.radios = 2;
    series.plug_in_after = std::chrono::milliseconds(3000);
    options.bench = series;
    options.band_index = 3;
    options.id = {'S', second, '0', '1'};
    cables.push_back(std::make_unique<SimulatedRadio>(options));
    ASSERT_TRUE(cables.back()->running()) << cables.back()->error();
  }
  const ProgramRun run = run_program(program_path("writeradio"),
                                     {"--repeat", "4", "--no-log", "--port", "COM1", "--port",
                                      "COM2", "--stamped", stamped().string(), master().string()},
                                     work_.path(),
                                     {{"RADIO_COM1", cables[0]->device_path()},
                                      {"RADIO_COM2", cables[1]->device_path()},
                                      {"RADIO_DRIVE_ROOT", root_.path().string()},
                                      {"RADIO_BACKUP_DIR", backups().string()},
                                      {"RADIO_TRACE", ""}},
                                     std::chrono::seconds(100));
  ASSERT_FALSE(run.timed_out) << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("writeradio: 4 radios: 4 loaded, 0 refused, 0 failed\n"),
            std::string::npos)
      << run.err;
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE("cable " + std::to_string(k + 1));
    const std::string on =
        " on COM" + std::to_string(k + 1) + " (" + cables[k]->device_path() + ") done: id S";
    EXPECT_EQ(occurrences(run.err, on), 2u) << run.err;
    for (const BenchRadio& r : cables[k]->radios())
      EXPECT_EQ(r.counters.uploads_completed, 1) << "radio " << r.number << ": loaded once";
  }
  EXPECT_EQ(entries_of(stamped()).size(), 4u) << "a copy of its own for each radio";
  EXPECT_EQ(read_file(master()), master_);
}

// 0: the simulated series' default (radiosim --radios 5 --unplug-mid-load 4).
INSTANTIATE_TEST_SUITE_P(RadiosApart, FiveRadios, ::testing::Values(10'000, 0, 3'000),
                         [](const ::testing::TestParamInfo<int>& param_info) {
                           return param_info.param == 0
                                      ? std::string("Default")
                                      : std::to_string(param_info.param / 1000) + "s";
                         });

}  // namespace
}  // namespace radioprog
