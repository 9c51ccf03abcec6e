// The fleet end to end: the real writeradio, readradio and radiolog against the simulated radio.
// A radio is loaded and checked, read with --identify, loaded again with another file without
// the check, and read again: the log says what it holds after each job, flags the read that
// found something else than its last checked load, and radiolog's radios, --holds,
// --not-holding and radio ID answer from it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

// The limit holds for one program run, not for the whole test: each call of run() gets its own 60
// seconds.
constexpr auto run_limit = std::chrono::seconds(60);

// A log that does not open is reported but does not stop the test here: the caller gets an empty
// list, so it must check the size before it indexes into the jobs.
std::vector<LoggedJob> jobs_in(const fs::path& path) {
  auto opened = ShopLog::open_existing(path);
  EXPECT_TRUE(opened.result.ok()) << opened.result.message;
  std::vector<LoggedJob> jobs;
  if (opened.log) {
    EXPECT_TRUE(opened.log->list_jobs({}, jobs).ok());
  }
  return jobs;
}

class FleetDay : public ::testing::Test {
 protected:
  // uhf_radio() is static because it runs while the fixture is still being built, and it touches
  // no member.
  FleetDay() : radio_(uhf_radio()) {}
  static SimulatedRadioOptions uhf_radio() {
    SimulatedRadioOptions options;
    options.band_index = 3;  // the band of the example uhf16.pers
    return options;
  }
  fs::path file(const std::string& name) const { return work_.path() / name; }
  fs::path log() const { return work_.path() / "shop.sqlite"; }
  // Every program gets the same environment and the same log, so radiolog answers from the jobs
  // that writeradio and readradio recorded in earlier calls. Programs start in the work folder,
  // which lets the steps name files without a path.
  ProgramRun run(const std::string& program, const std::vector<std::string>& args) {
    const std::map<std::string, std::string> env = {{"RADIO_LOG", log().string()},
                                                    {"RADIO_DRIVE_ROOT", drive_.path().string()},
                                                    {"RADIO_TRACE", ""},
                                                    {"RADIO_COM1", radio_.device_path()},
                                                    {"RADIO_BACKUP_DIR", backups_.path().string()}};
    return run_program(program_path(program), args, work_.path(), env, run_limit);
  }

  TempDir work_;
  TempDir drive_;
  TempDir backups_;
  // Declared last, so the simulated radio is destroyed before the temporary folders.
  SimulatedRadio radio_;
};

TEST_F(FleetDay, WhatEachRadioHoldsItsDriftAndTheQuestionsOfAFleet) {
  ASSERT_TRUE(radio_.running()) << radio_.error();
  const std::string examples = RADIOPROG_EXAMPLES_DIR;
  write_file(file("plan-2026.pers"), read_file(fs::path(examples) / "uhf16.pers"));
  // Next year's plan: three channels moved.
  std::string text = read_file(fs::path(examples) / "uhf16.toml");
  // The trailing comma makes the search match the whole frequency. The nine characters replaced
  // are "tx = 465.", so "tx = 465.0125," becomes "tx = 466.0125,". These three edits are the "3
  // channels differ" expected of the last read.
  for (const char* from : {"tx = 465.0125,", "tx = 465.025,", "tx = 465.0375,"}) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, 9, "tx = 466.");
  }
  write_file(file("plan-2027.toml"), text);
  ASSERT_EQ(run("perstool", {"import", "plan-2027.toml", "plan-2027.pers"}).status, 0);

  struct Step {
    std::vector<std::string> command;
    int exit_code;
  };
  // The order matters: each job's drift is judged against the jobs before it, so a failed step
  // ends the test.
  const Step steps[] = {
      {{"writeradio", "plan-2026.pers"}, 0},                 // loaded and checked
      {{"readradio", "--identify", "now-1.pers"}, 0},        // holds its load
      {{"writeradio", "--no-verify", "plan-2027.pers"}, 0},  // loaded, not checked
      {{"readradio", "--identify", "now-2.pers"}, 0},        // holds something else
  };
  for (const auto& step : steps) {
    const auto ran = run(step.command[0], {step.command.begin() + 1, step.command.end()});
    ASSERT_EQ(ran.status, step.exit_code) << step.command[0] << " " << step.command.back() << "\n"
                                          << ran.err;
  }
  const auto jobs = jobs_in(log());  // the latest first
  // The size is checked before the fixed indexes below: jobs[3] is the first load and jobs[0] the
  // last read. The perstool import leaves no job in the log.
  ASSERT_EQ(jobs.size(), 4u);
  for (const auto& job : jobs) {
    // Fatal, because the ends are dereferenced below.
    ASSERT_TRUE(job.end) << job.id;
    // The id is logged as the hex of its four characters: S is 53, R is 52, 0 is 30 and 1 is 31.
    EXPECT_EQ(job.end->radio_id, "53523031") << job.id << ": every job knows the radio";
  }
  const auto& load_2026 = *jobs[3].end;
  const auto& read_1 = *jobs[2].end;
  const auto& load_2027 = *jobs[1].end;
  const auto& read_2 = *jobs[0].end;
  // A SHA-256 is 32 bytes, written as 64 hex digits.
  EXPECT_EQ(load_2026.image_sha256.size(), 64u);
  EXPECT_EQ(read_1.image_sha256, load_2026.image_sha256) << "a stamp does not count";
  EXPECT_EQ(read_1.drift, "");
  EXPECT_EQ(load_2027.image_sha256, "") << "an unchecked load says nothing of what it holds";
  EXPECT_EQ(load_2027.drift, "") << "its read first found the radio's last load";
  EXPECT_NE(read_2.image_sha256, load_2026.image_sha256);
  // The drift is measured from the 2026 load, the last one checked, although the radio now holds
  // what the unchecked 2027 load sent.
  EXPECT_EQ(read_2.drift, "holds something else than its load of " +
                              load_2026.finished_at.substr(0, 10) + ": 3 channels differ");

  const auto radios = run("radiolog", {"radios"});
  ASSERT_EQ(radios.status, 0) << radios.err;
  EXPECT_NE(radios.out.find("SR01 (53 52 30 31)  16 Channel Radio"), std::string::npos)
      << radios.out;
  EXPECT_NE(radios.out.find("    " + read_2.drift + "\n"), std::string::npos) << radios.out;

  const struct {
    std::vector<std::string> args;
    bool lists_the_radio;
  } questions[] = {
      {{"radios", "--holds", "plan-2027.pers"}, true},
      {{"radios", "--holds", "plan-2026.pers"}, false},
      {{"radios", "--not-holding", "plan-2026.pers"}, true},
      {{"radios", "--not-holding", "plan-2027.pers"}, false},
      {{"radios", "--radio", "SR01"}, true},
      {{"radios", "--radio", "53 52 30 32"}, false},
  };
  for (const auto& q : questions) {
    const auto asked = run("radiolog", q.args);
    // A question that matches no radio still exits 0; only the listing differs.
    EXPECT_EQ(asked.status, 0) << q.args[1] << " " << q.args[2] << ": " << asked.err;
    EXPECT_EQ(asked.out.find("SR01 (53 52 30 31)") != std::string::npos, q.lists_the_radio)
        << q.args[1] << " " << q.args[2] << ":\n"
        << asked.out;
  }

  const auto history = run("radiolog", {"radio", "SR01"});
  ASSERT_EQ(history.status, 0) << history.err;
  EXPECT_NE(history.out.find("radio SR01 (53 52 30 31): 4 jobs, the oldest first"),
            std::string::npos)
      << history.out;
  EXPECT_LT(history.out.find("plan-2026.pers"), history.out.find("now-2.pers")) << history.out;
  // SR09 is a well-formed id without jobs, which gives 1, while the single character S is refused
  // as a usage error, 64.
  EXPECT_EQ(run("radiolog", {"radio", "SR09"}).status, 1);
  EXPECT_EQ(run("radiolog", {"radio", "S"}).status, 64);

  const auto json = run("radiolog", {"radios", "--format", "json"});
  ASSERT_EQ(json.status, 0);
  // The whole output parses as one object because the log knows one radio; parse() throws if more
  // text follows the first value.
  const auto line = nlohmann::json::parse(json.out);
  EXPECT_EQ(line["radio_id"], "53523031");
  // What the radio holds is taken from the last read, not from the later of the two loads, which
  // has no hash to offer.
  EXPECT_EQ(line["holds"]["sha256"], read_2.image_sha256);
  EXPECT_EQ(line["holds"]["program"], "readradio");
}

}  // namespace
}  // namespace radioprog
