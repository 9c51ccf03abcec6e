// One shop log for several PCs, end to end: the real programs with RADIO_LOG naming a
// PostgreSQL server of the test's own. A job goes into the server; with the server stopped the
// jobs go into the PC's spool with a warning (and --log-required still loads); the first job after
// the server is back sends them, and radiolog reads the server as it reads a file. A wrong
// password is told with the server's name, never the password.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "radiosim/simulated_radio.hpp"
#include "shoplog/postgres_log.hpp"
#include "shoplog/testing/postgres_server.hpp"
#include "tests/program_run.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;
using testing::PostgresServer;
using testing_support::program_path;
using testing_support::ProgramRun;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::TempDir;
using testing_support::write_file;

// Runs the real programs against a simulated radio and a PostgreSQL server that is stopped and
// restarted in mid-test. SetUp starts both, makes a database and keeps its connection string in
// setting_; a test gives that string, or a wrong one, to run, which hands it to the program as
// RADIO_LOG. The database and the data folder outlast each run, so the jobs one step leaves are
// the next step's starting state.
class SharedLog : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    server_ = PostgresServer::start(reason);
    if (!server_) GTEST_SKIP() << "PostgreSQL: " << reason;
    SimulatedRadioOptions options;
    // Must be the band of uhf16.pers: the read before a load refuses another band with status 3.
    options.band_index = 3;
    radio_ = std::make_unique<SimulatedRadio>(options);
    ASSERT_TRUE(radio_->running()) << radio_->error();
    setting_ = "postgresql:" + server_->connection(server_->create_database());
    write_file(work_.path() / "crew.pers",
               read_file(fs::path(RADIOPROG_EXAMPLES_DIR) / "uhf16.pers"));
  }
  ProgramRun run(const std::string& program, const std::vector<std::string>& args,
                 const std::string& log) {
    // Every run gets the same data_ folder, which lets a later program find and send the jobs an
    // earlier one spooled.
    const std::map<std::string, std::string> env = {
        {"RADIO_LOG", log},
        {"XDG_DATA_HOME", data_.path().string()},  // the spool's folder
        {"RADIO_DRIVE_ROOT", drive_.path().string()},
        {"RADIO_TRACE", ""},
        {"RADIO_COM1", radio_->device_path()},
        {"RADIO_BACKUP_DIR", backups_.path().string()}};
    return run_program(program_path(program), args, work_.path(), env, std::chrono::seconds(60));
  }
  fs::path spool() const { return data_.path() / "radioprog" / "spool.sqlite"; }
  // Counts over a connection of its own, without radiolog. If opening fails, the failure is
  // recorded and 0 returned, so call it only while the server runs.
  std::size_t jobs_on_server() {
    auto opened = PostgresLog::open(setting_);
    EXPECT_TRUE(opened.result.ok()) << opened.result.message;
    std::vector<LoggedJob> jobs;
    if (opened.log) {
      EXPECT_TRUE(opened.log->list_jobs({}, jobs).ok());
    }
    return jobs.size();
  }

  std::unique_ptr<PostgresServer> server_;
  std::unique_ptr<SimulatedRadio> radio_;
  std::string setting_;
  TempDir work_;
  TempDir data_;
  TempDir drive_;
  TempDir backups_;
};

TEST_F(SharedLog, AServerStoppedMidDayLosesNoJobAndRadiologReadsIt) {
  auto loaded = run("writeradio", {"crew.pers"}, setting_);
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(loaded.err.find("warning"), std::string::npos) << loaded.err;
  EXPECT_EQ(jobs_on_server(), 1u);

  ASSERT_TRUE(server_->stop());
  const auto offline = run("writeradio", {"--log-required", "crew.pers"}, setting_);
  EXPECT_EQ(offline.status, 0) << "the spool keeps the record: " << offline.err;
  EXPECT_NE(offline.err.find("writeradio: warning: the shop log on 127.0.0.1:" +
                             std::to_string(server_->port())),
            std::string::npos)
      << offline.err;
  EXPECT_NE(offline.err.find("the job is recorded on this PC (" + spool().string() +
                             ") and sent to the shared log once it can be reached"),
            std::string::npos)
      << offline.err;
  EXPECT_EQ(offline.err.find(PostgresServer::password), std::string::npos) << offline.err;
  // This read is the second job for the spool; the count of 4 below depends on it.
  EXPECT_EQ(run("readradio", {"--identify", "now.pers"}, setting_).status, 0);
  // radiolog does not fall back to the spool: with the server down it ends with status 2.
  const auto unreachable = run("radiolog", {"list"}, setting_);
  EXPECT_EQ(unreachable.status, 2);
  EXPECT_NE(unreachable.err.find("cannot be reached"), std::string::npos) << unreachable.err;

  // setting_ is not rebuilt, so the server must come back on the same port with its data kept.
  ASSERT_TRUE(server_->start_again());
  const auto back = run("readradio", {"--identify", "again.pers"}, setting_);
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.err.find("warning"), std::string::npos) << back.err;
  // One job from before the stop, two from the spool and this run's own make 1 + 2 + 1 = 4; a lost
  // job would give fewer, one sent twice more.
  EXPECT_EQ(jobs_on_server(), 4u) << "the two spooled jobs were sent, once";

  const auto listed = run("radiolog", {"list"}, setting_);
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("again.pers"), std::string::npos) << listed.out;
  const auto radios = run("radiolog", {"--log", setting_, "radios"}, "");
  ASSERT_EQ(radios.status, 0) << radios.err;
  // The id is shown as text, then as the hex codes of its characters: S is 53, R 52, 0 30 and 1
  // 31.
  EXPECT_NE(radios.out.find("SR01 (53 52 30 31)"), std::string::npos) << radios.out;
}

TEST_F(SharedLog, AWrongPasswordIsToldWithTheServerNeverThePassword) {
  // Host and port are the running server's, so the failure comes from the login and not from the
  // connection.
  const std::string wrong = "postgresql:host=127.0.0.1 port=" + std::to_string(server_->port()) +
                            " user=radioprog password=hunter2-wrong dbname=postgres";
  const auto loaded = run("writeradio", {"crew.pers"}, wrong);
  // A refused login does not stop the job: the radio is loaded, the status is 0 and standard error
  // tells the failure.
  EXPECT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_NE(loaded.err.find("the shop log on 127.0.0.1:" + std::to_string(server_->port())),
            std::string::npos)
      << loaded.err;
  EXPECT_NE(loaded.err.find("password authentication failed"), std::string::npos) << loaded.err;
  EXPECT_EQ(loaded.err.find("hunter2-wrong"), std::string::npos) << loaded.err;
}

}  // namespace
}  // namespace radioprog
