// A shop's working day, end to end: the real programs, one after another in one folder, against
// the simulated radio on a pseudo-terminal, with one backup folder and one shop log for the
// day. Single loads and reads, text edits with perstool, a Ctrl-C in the middle of a load, the
// cable pulled in the middle of another, the load that recovers a radio whose programming no
// longer checks out, a bench run of five radios with a refused one and one cut off mid-load,
// the report, and the log queried. After every step: its exit code, what its message says the
// technician can do next, the files in the folder, the backup folder and the log's rows.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "format/personality.hpp"
#include "format/personality_layout.hpp"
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
  if (!fs::exists(dir)) return names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// What is on the line during a step.
enum class Line {
  none,   // no radio: a step that never opens the port
  radio,  // the shop's 16-channel UHF 440 - 470 radio, with what it held after the last step
  bench,  // five radios one after another: the second a 128-channel one (refused), the fourth
          // unplugged in the middle of its load
};

// What happens to a load while it runs.
enum class During {
  nothing,
  ctrl_c,     // SIGINT once the radio has stored 4 of the 16 blocks (the radio answers at the
              // line's rate, so that the load is still running then)
  pull_cable  // the radio falls silent for good once it has stored half the load
};

struct Step {
  const char* name;
  std::string program;
  std::vector<std::string> args;
  int status;
  std::set<std::string> files;    // the folder after the step
  int backups;                    // the copies in the backup folder after the step
  int rows;                       // the shop log's rows after the step
  std::string result;             // the latest row's result
  std::vector<std::string> said;  // pieces of standard error: what happened, and what next
  Line line = Line::none;
  During during = During::nothing;
  std::function<void(const fs::path&)> before = {};  // done in the folder before the step
};

// The technician's folder, and elsewhere the day's backup folder and shop log. Whether the radio
// holds a file is said by the load's own read-back check and by the diff --loaded steps.
class ShopDay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(program_path("writeradio")));
    const fs::path examples = RADIOPROG_EXAMPLES_DIR;
    write_file(folder() / "uhf16.toml", read_file(examples / "uhf16.toml"));
  }

  fs::path folder() const { return work_.path(); }
  fs::path backups() const { return elsewhere_.path() / "backups"; }
  fs::path log() const { return elsewhere_.path() / "shop.sqlite"; }

  std::unique_ptr<SimulatedRadio> radio_on_line(Line line, During during) {
    SimulatedRadioOptions options;
    options.band_index = 3;  // UHF 440 - 470, as the shop's personality
    if (during == During::pull_cable) {
      // The shop's radio, its cable pulled half-way through the load: a series of one radio,
      // on the line at once, silent after half its load. (A series radio starts fresh: what it
      // held is kept by the read before the load all the same.)
      BenchSeries series;
      series.radios = 1;
      series.plug_in_after = std::chrono::milliseconds(0);
      series.unplug_mid_load = 1;
      options.bench = series;
    } else if (line == Line::bench) {
      BenchSeries series;
      series.radios = 5;
      // Long enough for the run to see the cut-off radio's load fail (five seconds of silence)
      // and that radio gone before the next one answers.
      series.plug_in_after = std::chrono::milliseconds(10'000);
      series.channels = {{2, 128}};
      series.unplug_mid_load = 4;
      options.bench = series;
    } else {
      options.channels = 16;
      options.memory = held_;
      options.pace = during == During::ctrl_c;
    }
    auto radio = std::make_unique<SimulatedRadio>(options);
    EXPECT_TRUE(radio->running()) << radio->error();
    return radio;
  }

  ProgramRun run(const Step& step) {
    std::unique_ptr<SimulatedRadio> radio;
    std::map<std::string, std::string> env = {{"RADIO_DRIVE_ROOT", elsewhere_.path().string()},
                                              {"RADIO_BACKUP_DIR", backups().string()},
                                              {"RADIO_LOG", log().string()},
                                              {"RADIO_TRACE", ""},
                                              {"RADIO_COM1", "/nonexistent/tty"}};
    if (step.line != Line::none) {
      radio = radio_on_line(step.line, step.during);
      env["RADIO_COM1"] = radio->device_path();
    }
    const int stored_before = radio ? radio->counters().blocks_stored : 0;
    bool done = false;
    const auto meanwhile = [&](int pid) {
      if (done || !radio) return;
      const int stored = radio->counters().blocks_stored - stored_before;
      if (step.during == During::ctrl_c && stored >= 4) {
        ::kill(pid, SIGINT);
        done = true;
      }
    };
    ProgramRun result = run_program(program_path(step.program), step.args, folder(), env,
                                    std::chrono::seconds(150), {}, meanwhile);
    if (step.during == During::pull_cable) {
      done = radio->radios().at(0).place == RadioPlace::unplugged_mid_load;
      held_ = radio->radios().at(0).memory;
    } else if (step.line == Line::radio) {
      held_ = radio->memory();
    } else if (step.line == Line::bench) {
      bench_radios_ = radio->radios();
    }
    EXPECT_EQ(done, step.during != During::nothing) << "the step's disturbance came";
    return result;
  }

  std::vector<LoggedJob> rows() const {
    std::vector<LoggedJob> jobs;
    if (!fs::exists(log())) return jobs;
    auto opened = ShopLog::open_existing(log());
    EXPECT_TRUE(opened.log) << opened.result.message;
    if (opened.log) {
      EXPECT_TRUE(opened.log->list_jobs({}, jobs).ok());
    }
    return jobs;
  }

  TempDir work_;       // the technician's folder
  TempDir elsewhere_;  // the drive root (no Site file: COM1), the backup folder, the shop log
  std::optional<RadioImage> held_;  // what the shop's radio holds between steps
  std::vector<BenchRadio> bench_radios_;
};

// An edit of the text form, as a technician makes it in an editor: tone A of the first tone
// table (in the first half of the radio's image, so that a load cut off half-way leaves an image
// that no longer checks out) and channel 1's receive frequency.
void edit_tone_and_channel(const fs::path& folder) {
  std::string text = read_file(folder / "crew.toml");
  for (const auto& [from, to] :
       {std::pair{std::string("a = 1060.0,"), std::string("a = 1070.0,")},
        std::pair{std::string("rx = 460.0125,"), std::string("rx = 460.025,")}}) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in the exported text";
    text.replace(at, from.size(), to);
  }
  write_file(folder / "crew.toml", text);
}

TEST_F(ShopDay, EveryStepEndsAsSaidAndNothingIsLost) {
  const auto with = [](std::set<std::string> names, std::initializer_list<const char*> more) {
    for (const char* name : more)
      names.insert(name);
    return names;
  };
  const std::set<std::string> made = {"uhf16.toml", "crew.pers"};
  const std::set<std::string> read_once = with(made, {"before.pers"});
  const std::set<std::string> read_twice = with(read_once, {"after.pers"});
  const std::set<std::string> exported = with(read_twice, {"crew.toml"});
  const std::set<std::string> reported = with(exported, {"crew.txt"});
  const std::set<std::string> benched = with(reported, {"batch"});
  const Step steps[] = {
      {"the shop's personality from its text form",
       "perstool",
       {"import", "uhf16.toml", "crew.pers"},
       0,
       made,
       0,
       0,
       "",
       {}},
      {"checked before it goes near a radio",
       "perstool",
       {"check", "crew.pers"},
       0,
       made,
       0,
       0,
       "",
       {}},
      {"the radio read before anything is loaded",
       "readradio",
       {"before.pers"},
       0,
       read_once,
       0,
       1,
       "ok",
       {},
       Line::radio},
      {"loaded, what the radio held kept first",
       "writeradio",
       {"crew.pers"},
       0,
       read_once,
       1,
       2,
       "ok",
       {},
       Line::radio},
      {"read back after the load",
       "readradio",
       {"after.pers"},
       0,
       read_twice,
       1,
       3,
       "ok",
       {},
       Line::radio},
      {"the radio holds what crew.pers says",
       "perstool",
       {"diff", "--loaded", "crew.pers", "after.pers"},
       0,
       read_twice,
       1,
       3,
       "ok",
       {}},
      {"the text form to edit",
       "perstool",
       {"export", "crew.pers", "crew.toml"},
       0,
       exported,
       1,
       3,
       "ok",
       {}},
      {"the edited text is not written over crew.pers without --force",
       "perstool",
       {"import", "crew.toml", "crew.pers"},
       2,
       exported,
       1,
       3,
       "ok",
       {"--force"},
       Line::none,
       During::nothing,
       edit_tone_and_channel},
      {"the edited text written with --force",
       "perstool",
       {"import", "--force", "crew.toml", "crew.pers"},
       0,
       exported,
       1,
       3,
       "ok",
       {}},
      {"the cable pulled in the middle of the load of the edit",
       "writeradio",
       {"crew.pers"},
       2,
       exported,
       2,
       4,
       "radio_failed",
       {"could not be checked", "must be loaded again", "crew.pers is stamped"},
       Line::radio,
       During::pull_cable},
      {"the radio's programming, cut off, does not check out: nothing loaded",
       "writeradio",
       {"crew.pers"},
       4,
       exported,
       3,
       5,
       "download_suspect",
       {"the radio's programming does not check out (a load cut off leaves it so); what was "
        "read is kept in ",
        "--no-backup loads crew.pers without reading it first (its model and band are then not "
        "checked)",
        "nothing was loaded"},
       Line::radio},
      {"the recovery: loaded without the read before it",
       "writeradio",
       {"--no-backup", "crew.pers"},
       0,
       exported,
       3,
       6,
       "ok",
       {"not checked"},
       Line::radio},
      {"read back into the earlier file, which is kept first",
       "readradio",
       {"after.pers"},
       0,
       exported,
       4,
       7,
       "ok",
       {"replaced.pers"},
       Line::radio},
      {"the radio holds the edit",
       "perstool",
       {"diff", "--loaded", "crew.pers", "after.pers"},
       0,
       exported,
       4,
       7,
       "ok",
       {}},
      {"Ctrl-C during a load",
       "writeradio",
       {"crew.pers"},
       130,
       exported,
       5,
       8,
       "interrupted",
       {"SIGINT", "crew.pers is stamped"},
       Line::radio,
       During::ctrl_c},
      {"loaded again after the Ctrl-C",
       "writeradio",
       {"crew.pers"},
       0,
       exported,
       6,
       9,
       "ok",
       {},
       Line::radio},
      {"the report for the customer",
       "printpers",
       {"crew.pers", "crew.txt"},
       0,
       reported,
       6,
       9,
       "ok",
       {}},
      {"five radios on the bench: one of another model, one cut off",
       "writeradio",
       {"--repeat", "5", "--stamped", "batch", "crew.pers"},
       3,
       benched,
       11,
       14,
       "ok",
       {"made the folder batch", "5 radios: 3 loaded, 1 refused, 1 failed", "--bench-run"},
       Line::bench,
       During::nothing},
      {"the day's jobs", "radiolog", {"list"}, 0, benched, 11, 14, "ok", {}},
      {"the interrupted load, found in the log",
       "radiolog",
       {"list", "--result", "interrupted"},
       0,
       benched,
       11,
       14,
       "ok",
       {}},
      {"the day in figures", "radiolog", {"stats"}, 0, benched, 11, 14, "ok", {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.before) step.before(folder());
    const ProgramRun ran = run(step);
    ASSERT_FALSE(ran.timed_out) << ran.err;
    EXPECT_EQ(ran.status, step.status) << ran.err;
    for (const std::string& piece : step.said)
      EXPECT_NE(ran.err.find(piece), std::string::npos) << "\"" << piece << "\" in:\n" << ran.err;
    EXPECT_EQ(entries_of(folder()), step.files);
    EXPECT_EQ(entries_of(backups()).size(), static_cast<std::size_t>(step.backups)) << ran.err;
    const std::vector<LoggedJob> jobs = rows();
    ASSERT_EQ(jobs.size(), static_cast<std::size_t>(step.rows));
    if (!jobs.empty()) {
      EXPECT_EQ(job_result(jobs.front()), step.result);
    }
    if (::testing::Test::HasFatalFailure()) return;
  }

  // Nothing lost: every copy in the backup folder is a whole Personality file, or what a read
  // that did not check out brought (kept beside the copies as .suspect).
  for (const std::string& name : entries_of(backups())) {
    SCOPED_TRACE(name);
    if (name.ends_with(".suspect")) continue;
    EXPECT_EQ(fs::file_size(backups() / name), personality_size);
  }
  // The bench's radios that were loaded each have a stamped copy with their own id; the refused
  // and the cut-off one none (what they held is in the backup folder).
  EXPECT_EQ(entries_of(folder() / "batch"),
            (std::set<std::string>{"crew-1-3031.pers", "crew-3-3033.pers", "crew-5-3035.pers"}));
  for (int k : {1, 3, 5}) {
    const std::string copy = read_file(
        folder() / "batch" / ("crew-" + std::to_string(k) + "-303" + std::to_string(k) + ".pers"));
    ASSERT_EQ(copy.size(), personality_size) << "radio " << k;
    EXPECT_EQ(copy.substr(personality_layout::software_id_offset, 2), "0" + std::to_string(k));
  }
  ASSERT_EQ(bench_radios_.size(), 5u);
  EXPECT_EQ(bench_radios_[3].place, RadioPlace::unplugged_mid_load);
  // Each bench radio's row has its number in the run.
  const std::vector<LoggedJob> jobs = rows();
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(jobs[static_cast<std::size_t>(5 - k)].start.bench_radio, k);
    EXPECT_EQ(jobs[static_cast<std::size_t>(5 - k)].start.bench_run, jobs[0].start.bench_run)
        << "one run";
  }
  EXPECT_FALSE(jobs[0].start.bench_run.empty());
}

}  // namespace
}  // namespace radioprog
