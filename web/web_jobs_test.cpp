// The front end's radio jobs against the simulated radio on a pseudo-terminal: a load with its
// backup and read-back check, progress by phase, a read into a file and into memory for the
// comparison, a radio that does not answer, Cancel, and one job per port.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>

#include "files/personality_file.hpp"
#include "radiosim/simulated_radio.hpp"
#include "web/testing/web_session.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::ScratchFolder;
using testing_support::WebSession;

const fs::path examples = RADIOPROG_EXAMPLES_DIR;

// A radio of `channels`, of the band of the example of that model (a load into a radio of
// another band is refused): uhf16.pers, vhf4.pers, vhf128.pers.
SimulatedRadioOptions radio(int channels, bool pace = false, RadioFaults faults = {}) {
  SimulatedRadioOptions options;
  options.channels = channels;
  options.band_index = channels == 16 ? 3 : channels == 4 ? 0 : 1;
  options.pace = pace;
  options.faults = faults;
  return options;
}

class WebJobs : public ::testing::Test {
 protected:
  void start(SimulatedRadioOptions options, LogLocation log = {}) {
    radio_ = std::make_unique<SimulatedRadio>(std::move(options));
    ASSERT_TRUE(radio_->running()) << radio_->error();
    web_ = std::make_unique<WebSession>(
        folder_.path(),
        std::map<std::string, std::string>{{"RADIO_COM1", radio_->device_path()},
                                           {"RADIO_DRIVE_ROOT", root_.path().string()},
                                           {"RADIO_BACKUP_DIR", backups_.path().string()}},
        log);
  }
  void copy_example(const char* name) { fs::copy_file(examples / name, folder_.path() / name); }

  std::uint64_t start_job(const json& body) {
    const auto [status, answer] = web_->send("POST", "/api/jobs", body);
    EXPECT_EQ(status, 202) << answer.dump();
    return answer.value("id", std::uint64_t{0});
  }

  // Waits, reading the job's snapshots, until `done` holds for one; false when the job ends first
  // or `limit` passes.
  bool wait_for(std::uint64_t id, const std::function<bool(const json&)>& done,
                std::chrono::seconds limit = std::chrono::seconds(30)) {
    for (int i = 0; i < limit.count() * 20; ++i) {
      const json job = web_->get_json("/api/jobs/" + std::to_string(id));
      if (done(job)) return true;
      if (job["state"] == "ended") return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  ScratchFolder folder_;
  ScratchFolder root_;     // the drive root, without a Site file: COM1
  ScratchFolder backups_;  // the backup folder
  std::unique_ptr<SimulatedRadio> radio_;
  std::unique_ptr<WebSession> web_;
};

TEST_F(WebJobs, ALoadBacksUpLoadsAndChecksWithItsProgressByPhase) {
  start(radio(16));
  copy_example("uhf16.pers");
  const std::uint64_t id = start_job({{"kind", "load"}, {"file", "uhf16.pers"}, {"backup", true}});
  const std::vector<json> events = web_->follow_job(id);
  ASSERT_FALSE(events.empty());
  const json end = events.back();
  ASSERT_EQ(end["state"], "ended");
  EXPECT_TRUE(end["result"]["ok"]) << end.dump();
  EXPECT_EQ(end["result"]["status"], 0);
  const std::string line = end["result"]["line"];
  const std::string loaded_line =
      "Loaded " + (fs::canonical(folder_.path()) / "uhf16.pers").string() +
      " into the radio on COM1 (" + radio_->device_path() +
      ") and checked it. What the radio held before is kept in " + backups_.path().string();
  EXPECT_EQ(line.substr(0, loaded_line.size()), loaded_line) << line;
  // What the radio held, in the backup folder too, besides the backup the page asked for.
  EXPECT_EQ(std::distance(fs::directory_iterator(backups_.path()), fs::directory_iterator()), 1);
  // The phases in the order the load meets them, each seen moving.
  std::vector<std::string> phases;
  for (const json& e : events) {
    if (!e.contains("progress")) continue;
    const std::string phase = e["progress"]["phase"];
    if (phases.empty() || phases.back() != phase) phases.push_back(phase);
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"Waking the radio", "Reading the radio",
                                              "Reading the identification", "Loading",
                                              "Checking the load"}))
      << ::testing::PrintToString(phases);
  // The radio took the load; the file is stamped; the backup is in the folder.
  const auto loaded = read_personality_file((folder_.path() / "uhf16.pers").string());
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(loaded.record.last_used().empty());
  EXPECT_EQ(radio_->counters().uploads_completed, 1);
  const json files = web_->get_json("/api/files")["files"];
  ASSERT_EQ(files.size(), 2u) << files.dump();
  EXPECT_EQ(files[0]["name"].get<std::string>().rfind("uhf16-before-", 0), 0u);
  EXPECT_TRUE(radio_->protocol_errors().empty());
  EXPECT_TRUE(radio_->line_setting_errors().empty());

  // Read back into memory, and compared as perstool diff --loaded compares.
  const std::uint64_t read = start_job({{"kind", "read"}});
  ASSERT_EQ(web_->follow_job(read).back()["result"]["status"], 0);
  const auto [status, diff] =
      web_->send("POST", "/api/compare", {{"a", "uhf16.pers"}, {"b_job", read}, {"loaded", true}});
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(diff["same"]) << diff.dump();
  // The history has both jobs, newest first.
  const json history = web_->get_json("/api/history")["jobs"];
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]["kind"], "read");
  EXPECT_EQ(history[1]["kind"], "load");
}

TEST_F(WebJobs, AReadIntoAFileSavesWhatTheRadioHolds) {
  start(radio(4));
  const std::uint64_t id = start_job({{"kind", "read"}, {"file", "radio.pers"}});
  const json end = web_->follow_job(id).back();
  EXPECT_EQ(end["result"]["status"], 0) << end.dump();
  const json files = web_->get_json("/api/files")["files"];
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["name"], "radio.pers");
  EXPECT_EQ(files[0]["channels"], 4);
}

TEST_F(WebJobs, EachJobIsRecordedInTheShopLogThatTheHistoryShows) {
  const fs::path log = root_.path() / "shop.sqlite";
  LogLocation location;
  location.kind = LogLocation::Kind::named;
  location.path = log;
  start(radio(4), location);
  copy_example("vhf4.pers");
  const std::uint64_t load = start_job({{"kind", "load"}, {"file", "vhf4.pers"}});
  ASSERT_EQ(web_->follow_job(load).back()["result"]["status"], 0);
  const std::uint64_t read = start_job({{"kind", "read"}, {"file", "radio.pers"}});
  ASSERT_EQ(web_->follow_job(read).back()["result"]["status"], 0);
  const json history = web_->get_json("/api/history");
  ASSERT_EQ(history["source"], "shop_log") << history.dump();
  const json rows = history["rows"];
  ASSERT_EQ(rows.size(), 2u) << rows.dump();
  for (const json& row : rows) {
    EXPECT_EQ(row["program"], "radioprog-web");
    EXPECT_EQ(row["result"], "ok");
    EXPECT_EQ(row["exit_code"], 0);
  }
  EXPECT_EQ(rows[0]["file_path"], (fs::canonical(folder_.path()) / "radio.pers").string());
  EXPECT_EQ(rows[1]["file_path"], (fs::canonical(folder_.path()) / "vhf4.pers").string());
  EXPECT_EQ(rows[1]["read_back"], "same");
  EXPECT_EQ(rows[1]["radio_id"], "53523031");
}

TEST_F(WebJobs, ARadioThatDoesNotAnswerEndsAsReadradioEnds) {
  RadioFaults silent;
  silent.silent = true;
  start(radio(16, false, silent));
  const std::uint64_t id = start_job({{"kind", "read"}, {"file", "radio.pers"}});
  const json end = web_->follow_job(id).back();
  EXPECT_EQ(end["result"]["status"], 2);
  EXPECT_NE(end["result"]["line"].get<std::string>().find("did not answer"), std::string::npos)
      << end.dump();
  EXPECT_FALSE(fs::exists(folder_.path() / "radio.pers"));
}

TEST_F(WebJobs, CancelEndsALoadCleanlyAndOneJobAtATimeRunsOnAPort) {
  start(radio(128, true));
  copy_example("vhf128.pers");
  const std::uint64_t id = start_job({{"kind", "load"}, {"file", "vhf128.pers"}});
  ASSERT_TRUE(wait_for(
      id,
      [](const json& job) {
        // The radio's answers come at the line's pace: the read before the load and the
        // read-back take half a minute each.
        return job.contains("progress") && job["progress"]["phase"] == "Checking the load" &&
               job["progress"]["done"].get<int>() > 0;
      },
      std::chrono::seconds(90)));
  // A second job on the same port is refused while the first runs.
  const auto [busy, refusal] = web_->send("POST", "/api/jobs", {{"kind", "read"}});
  EXPECT_EQ(busy, 409);
  EXPECT_NE(refusal["error"].get<std::string>().find("is busy with another job"), std::string::npos)
      << refusal.dump();

  const auto [cancelled, answer] =
      web_->send("POST", "/api/jobs/" + std::to_string(id) + "/cancel", json::object());
  EXPECT_EQ(cancelled, 200);
  const json end = web_->follow_job(id).back();
  // 128 + 0: cancelled without a signal.
  EXPECT_EQ(end["result"]["status"], 128) << end.dump();
  EXPECT_EQ(end["result"]["line"].get<std::string>().rfind(
                "interrupted by Cancel while checking the load on COM1 (", 0),
            0u)
      << end.dump();
  EXPECT_NE(end["result"]["line"].get<std::string>().find("the load was sent but not checked"),
            std::string::npos);
  // The port is free again.
  const std::uint64_t next = start_job({{"kind", "read"}});
  EXPECT_NE(next, 0u);
  web_->send("POST", "/api/jobs/" + std::to_string(next) + "/cancel", json::object());
  EXPECT_EQ(web_->follow_job(next).back()["result"]["status"], 128);
}

// What the program does at Ctrl-C: every job cancelled for the signal, then the server stopped.
TEST_F(WebJobs, AStopSignalEndsEveryJobAsItEndsTheProgramsAndTheServerStops) {
  start(radio(128, true));
  const std::uint64_t id = start_job({{"kind", "read"}, {"file", "radio.pers"}});
  ASSERT_TRUE(wait_for(id, [](const json& job) { return job.contains("progress"); }));
  const auto begun = std::chrono::steady_clock::now();
  web_->server().jobs().cancel_all(SIGINT);
  web_->server().stop();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
  const auto job = web_->server().jobs().snapshot(id);
  ASSERT_TRUE(job);
  EXPECT_EQ((*job)["result"]["status"], 130);
  EXPECT_EQ((*job)["result"]["line"].get<std::string>().rfind(
                "interrupted by SIGINT while reading the radio on COM1 (", 0),
            0u)
      << job->dump();
  EXPECT_FALSE(fs::exists(folder_.path() / "radio.pers"));
}

}  // namespace
}  // namespace radioprog
