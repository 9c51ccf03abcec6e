// One set of cases run against both stores of the shop log: the SQLite file and a PostgreSQL
// server of the test's own; then what only a server shared by several PCs meets (jobs from
// several processes at once, a wrong password, a server that is not there, a migration).
#include "shoplog/job_store.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "shoplog/postgres_log.hpp"
#include "shoplog/spooled_log.hpp"
#include "shoplog/testing/postgres_server.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;
using testing::PostgresServer;

// The server of this test program, started once for all its cases.
PostgresServer* shared_server(std::string& skip_reason) {
  // The reason is static like the server: start() runs on the first call alone, and later callers
  // must still get the reason it gave then.
  static std::string reason;
  static std::unique_ptr<PostgresServer> server = PostgresServer::start(reason);
  skip_reason = reason;
  return server.get();
}

std::string postgres_setting(const std::string& connection) {
  // PostgresLog takes the connection behind this prefix, while libpq's own PQconnectdb takes the
  // bare string, so tests keep whichever form they need.
  return "postgresql:" + connection;
}

// A folder of the test's own.
fs::path own_folder() {
  // mkdtemp writes the final name over the six X characters, so it needs a writable buffer, and
  // the string then holds the real path. On failure the path is empty.
  std::string name = (fs::temp_directory_path() / "job-store-test-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) return {};
  return name;
}

JobStart start_of(const std::string& program, const std::string& at,
                  const std::string& file = "/shop/a.pers") {
  JobStart start;
  start.started_at = at;
  start.program = program;
  start.program_version = "1.0.0";
  start.user = "tech";
  start.host = "bench1";
  start.file_path = file;
  return start;
}

// Model, band and duration are the same for every end made here. The fleet test relies on this
// when it filters by "16 channels" and "UHF 440 - 470".
JobEnd end_of(const std::string& status, int exit_code, const std::string& radio_id,
              const std::string& at) {
  JobEnd end;
  end.finished_at = at;
  end.status = status;
  end.exit_code = exit_code;
  end.radio_id = radio_id;
  end.model = "16 channels";
  end.band = "UHF 440 - 470";
  end.duration_ms = 29620;
  return end;
}

enum class Kind { sqlite, postgresql };

// Gives each case an empty store of the kind named by the parameter, so both kinds must pass the
// same expectations. SQLite gets a new folder, PostgreSQL a new database on the shared server.
// Cases may therefore count rows exactly.
class JobStoreTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (GetParam() == Kind::sqlite) {
      folder_ = own_folder();
      // The folder exists already, so the log is opened without leave to make folders.
      auto opened = ShopLog::open(folder_ / "shop.sqlite", false);
      ASSERT_TRUE(opened.result.ok()) << opened.result.message;
      store_ = sqlite_job_store(std::move(*opened.log));
      return;
    }
    std::string reason;
    server_ = shared_server(reason);
    // A machine where the server cannot be started skips the PostgreSQL half with the reason; the
    // SQLite half still runs.
    if (server_ == nullptr) GTEST_SKIP() << "PostgreSQL: " << reason;
    auto opened =
        PostgresLog::open(postgres_setting(server_->connection(server_->create_database())));
    ASSERT_TRUE(opened.result.ok()) << opened.result.message;
    store_ = std::make_unique<PostgresLog>(std::move(*opened.log));
  }
  void TearDown() override {
    // The store is closed before its folder goes, so no open database file is left in a folder
    // being removed. For PostgreSQL the folder is empty and nothing is removed.
    store_.reset();
    std::error_code error;
    if (!folder_.empty()) fs::remove_all(folder_, error);
  }

  // Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
  // one. After a failure the caller goes on with whatever id was set, 0 if none was.
  std::int64_t begin(const JobStart& start) {
    std::int64_t id = 0;
    const auto result = store_->begin_job(start, id);
    EXPECT_TRUE(result.ok()) << result.message;
    return id;
  }

  fs::path folder_;
  PostgresServer* server_ = nullptr;
  std::unique_ptr<JobStore> store_;
};

// Follows one row through its life: begun, found unfinished, completed, found again with its
// values, and last an id that has no row.
TEST_P(JobStoreTest, ARowBegunAndCompletedReadsBackWithEveryField) {
  JobStart start = start_of("writeradio", "2027-01-04T09:15:02.125Z");
  start.file_sha256_before = std::string(64, 'a');
  start.bench_radio = 3;
  start.user = "";  // not known: NULL, read back empty
  const auto id = begin(start);
  std::optional<LoggedJob> job;
  ASSERT_TRUE(store_->find_job(id, job).ok());
  ASSERT_TRUE(job);
  // Whether `end` is present is what tells a finished job from an unfinished one, so it must be
  // absent here and not merely filled with empty values.
  EXPECT_FALSE(job->end) << "a job begun and not completed is unfinished";
  EXPECT_EQ(job_result(*job), unfinished_result);

  JobEnd end = end_of("ok", 0, "53523031", "2027-01-04T09:15:31.745Z");
  end.com_port = 2;
  end.device = "/dev/ttyUSB0";
  end.file_sha256_after = std::string(64, 'b');
  end.backup_path = "/home/tech/backups/x.pers";
  // This need not agree with the "ok" status above: the store keeps the fields as given and does
  // not judge them together.
  end.read_back = "differs";
  end.first_difference = 250;
  end.differing_bytes = 1;
  end.retries = 1;
  const auto finished = store_->finish_job(id, end);
  ASSERT_TRUE(finished.ok()) << finished.message;
  ASSERT_TRUE(store_->find_job(id, job).ok());
  // Both levels are checked before the reads below, which dereference the job and then its end.
  ASSERT_TRUE(job && job->end);
  EXPECT_EQ(job->start.started_at, "2027-01-04T09:15:02.125Z");
  EXPECT_EQ(job->start.user, "");
  EXPECT_EQ(job->start.bench_radio, 3);
  EXPECT_EQ(job->start.file_sha256_before, std::string(64, 'a'));
  EXPECT_EQ(job->end->finished_at, "2027-01-04T09:15:31.745Z");
  EXPECT_EQ(job->end->com_port, 2);
  EXPECT_EQ(job->end->device, "/dev/ttyUSB0");
  EXPECT_EQ(job->end->radio_id, "53523031");
  EXPECT_EQ(job->end->read_back, "differs");
  EXPECT_EQ(job->end->first_difference, 250);
  EXPECT_EQ(job->end->differing_bytes, 1);
  EXPECT_EQ(job->end->retries, 1);
  EXPECT_EQ(job->end->duration_ms, 29620);
  // The message was never set, so this checks that a missing text comes back as an empty string.
  EXPECT_EQ(job->end->message, "");

  // The store holds one row, so id + 1000 cannot exist. Completing it is a failure, but looking
  // for it is not: find_job returns ok and must clear `job`, which still holds the row found
  // before.
  EXPECT_FALSE(store_->finish_job(id + 1000, end).ok()) << "a row that is not there";
  ASSERT_TRUE(store_->find_job(id + 1000, job).ok());
  EXPECT_FALSE(job);
}

TEST_P(JobStoreTest, FiltersAndCountsAgreeWithTheRows) {
  struct Row {
    const char* program;
    const char* at;
    const char* status;  // nullptr: unfinished
    const char* radio;
  };
  // The times sit on the edges of 4 January: one row a millisecond before it begins, one at the
  // very instant it is over, and three inside it. A filter that is off by one at midnight picks up
  // a wrong row.
  const Row rows[] = {
      {"writeradio", "2027-01-03T23:59:59.999Z", "ok", "53523031"},
      {"writeradio", "2027-01-04T08:00:00.000Z", "radio_failed", "53523032"},
      {"readradio", "2027-01-04T12:30:00.000Z", "ok", "53523031"},
      {"writeradio", "2027-01-04T12:31:00.000Z", nullptr, ""},
      {"writeradio", "2027-01-05T00:00:00.000Z", "ok", "53523031"},
  };
  for (const auto& row : rows) {
    // Rows are begun in time order, so the latest row is also the last one inserted.
    const auto id = begin(start_of(row.program, row.at));
    if (row.status != nullptr) {
      ASSERT_TRUE(store_->finish_job(id, end_of(row.status, 0, row.radio, row.at)).ok());
    }
  }
  struct Case {
    const char* name;
    JobFilter filter;
    std::vector<std::string> starts;  // latest first
  };
  // Each filter sets the fields it tests and leaves the others at their defaults. An `until`
  // covers the whole of the unit it names: "2027-01-04" keeps 12:31 that day and drops midnight of
  // the 5th, and "2027-01-04T12:30" keeps 12:30:00.000 and drops 12:31:00.000. With limit 2 the
  // two latest rows remain, which shows that the order is applied before the limit.
  const std::vector<Case> cases = {
      {"everything",
       {},
       {"2027-01-05T00:00:00.000Z", "2027-01-04T12:31:00.000Z", "2027-01-04T12:30:00.000Z",
        "2027-01-04T08:00:00.000Z", "2027-01-03T23:59:59.999Z"}},
      {"radio, case does not count",
       {.radio_id = "53523031"},
       {"2027-01-05T00:00:00.000Z", "2027-01-04T12:30:00.000Z", "2027-01-03T23:59:59.999Z"}},
      {"a day's until takes all of it",
       {.since = "2027-01-04", .until = "2027-01-04"},
       {"2027-01-04T12:31:00.000Z", "2027-01-04T12:30:00.000Z", "2027-01-04T08:00:00.000Z"}},
      {"a minute's until",
       {.until = "2027-01-04T12:30"},
       {"2027-01-04T12:30:00.000Z", "2027-01-04T08:00:00.000Z", "2027-01-03T23:59:59.999Z"}},
      {"unfinished", {.result = "unfinished"}, {"2027-01-04T12:31:00.000Z"}},
      {"a result", {.result = "radio_failed"}, {"2027-01-04T08:00:00.000Z"}},
      {"a program", {.program = "readradio"}, {"2027-01-04T12:30:00.000Z"}},
      {"a limit", {.limit = 2}, {"2027-01-05T00:00:00.000Z", "2027-01-04T12:31:00.000Z"}},
  };
  for (const auto& c : cases) {
    std::vector<LoggedJob> jobs;
    ASSERT_TRUE(store_->list_jobs(c.filter, jobs).ok()) << c.name;
    std::vector<std::string> starts;
    for (const auto& job : jobs)
      starts.push_back(job.start.started_at);
    // Comparing whole vectors checks the order as well as the choice of rows.
    EXPECT_EQ(starts, c.starts) << c.name;
  }
  std::vector<DayCount> counts;
  ASSERT_TRUE(store_->count_by_day({}, counts).ok());
  // One count for each pair of day and result: ok on the 5th; ok, radio_failed and unfinished on
  // the 4th; ok on the 3rd. That makes 1 + 3 + 1 = 5.
  ASSERT_EQ(counts.size(), 5u);
  EXPECT_EQ(counts[0].day, "2027-01-05");
  // Entries 1 to 3 all belong to the 4th. Their order within the day is not checked, so the next
  // look is at entry 4.
  EXPECT_EQ(counts[1].day, "2027-01-04");
  EXPECT_EQ(counts[4].day, "2027-01-03");
}

// Checks how the log works out what a radio holds from its jobs, then how filter_radios narrows
// that list. The hashes are made-up images, one standing for each year's plan.
TEST_P(JobStoreTest, EveryRadioSeenWithWhatItHoldsAndTheFiltersOfAFleet) {
  const std::string plan_2026(64, '6');
  const std::string plan_2027(64, '7');
  struct Row {
    const char* radio;
    const char* program;
    const char* at;
    const char* status;
    const char* read_back;
    const std::string* image;
    const char* drift;
  };
  // Each radio is one case. 53523031 is loaded twice, so the later plan counts. 53523032 has a
  // good load and then one that differs, so the good one stands. 53523033 has only a failed job,
  // so nothing is known of it. 53523034 is loaded with the 2027 plan and later read with the 2026
  // one, so the read counts.
  const Row rows[] = {
      {"53523031", "writeradio", "2027-01-02T08:00:00.000Z", "ok", "same", &plan_2026, ""},
      {"53523031", "writeradio", "2027-01-04T08:00:00.000Z", "ok", "same", &plan_2027, ""},
      {"53523032", "writeradio", "2027-01-02T09:00:00.000Z", "ok", "same", &plan_2026, ""},
      // A load whose check found a difference says nothing of what the radio holds.
      {"53523032", "writeradio", "2027-01-04T09:00:00.000Z", "read_back_differs", "differs",
       nullptr, ""},
      {"53523033", "writeradio", "2027-01-04T10:00:00.000Z", "radio_failed", "", nullptr, ""},
      {"53523034", "writeradio", "2027-01-01T10:00:00.000Z", "ok", "same", &plan_2027, ""},
      {"53523034", "readradio", "2027-01-04T11:00:00.000Z", "ok", "", &plan_2026,
       "holds something else than its load of 2027-01-01: 3 channels differ"},
  };
  for (const auto& row : rows) {
    const auto id = begin(start_of(row.program, row.at));
    JobEnd end = end_of(row.status, 0, row.radio, row.at);
    end.read_back = row.read_back;
    // Without an image the hash stays empty, and such a job must not replace what an earlier one
    // established.
    if (row.image != nullptr) end.image_sha256 = *row.image;
    end.drift = row.drift;
    ASSERT_TRUE(store_->finish_job(id, end).ok());
  }
  std::vector<RadioSummary> radios;
  ASSERT_TRUE(store_->list_radios(radios).ok());
  struct Expected {
    const char* radio;
    const char* last_seen;
    std::int64_t jobs;
    const std::string* holds;
    const char* holding_program;
  };
  // Ordered by the latest job of any result, so the failed job at 10:00 puts 53523033 second
  // although it holds nothing known.
  const Expected expected[] = {
      {"53523034", "2027-01-04T11:00:00.000Z", 2, &plan_2026, "readradio"},
      {"53523033", "2027-01-04T10:00:00.000Z", 1, nullptr, ""},
      {"53523032", "2027-01-04T09:00:00.000Z", 2, &plan_2026, "writeradio"},
      {"53523031", "2027-01-04T08:00:00.000Z", 2, &plan_2027, "writeradio"},
  };
  // Stops the test on a wrong count, because the loop uses the same index for both lists.
  ASSERT_EQ(radios.size(), std::size(expected));
  for (std::size_t i = 0; i < radios.size(); ++i) {
    const auto& radio = radios[i];
    const auto& want = expected[i];
    EXPECT_EQ(radio.radio_id, want.radio) << i;
    EXPECT_EQ(radio.last_seen, want.last_seen) << want.radio;
    EXPECT_EQ(radio.jobs, want.jobs) << want.radio;
    EXPECT_EQ(radio.model, "16 channels") << want.radio;
    // Must stop the test on a mismatch: the lines below dereference `holds` whenever a holding is
    // expected.
    ASSERT_EQ(radio.holds.has_value(), want.holds != nullptr) << want.radio;
    if (want.holds == nullptr) continue;
    EXPECT_EQ(radio.holds->end->image_sha256, *want.holds) << want.radio;
    EXPECT_EQ(radio.holds->start.program, want.holding_program) << want.radio;
    // True for both ways of knowing: a load whose read-back was the same, and a plain read, whose
    // read_back is empty.
    EXPECT_TRUE(holding_was_checked(*radio.holds)) << want.radio;
  }
  // Entry 0 is 53523034, the radio whose later read found another plan than its load.
  EXPECT_EQ(radios[0].holds->end->drift,
            "holds something else than its load of 2027-01-01: 3 channels differ");

  // Keeps the order of the list, so the comparisons below also check that filtering does not
  // reorder it.
  auto ids = [](const std::vector<RadioSummary>& list) {
    std::vector<std::string> out;
    for (const auto& radio : list)
      out.push_back(radio.radio_id);
    return out;
  };
  // 53523034 was loaded with this plan too, but its later read shows the other one, so it is left
  // out.
  EXPECT_EQ(ids(filter_radios(radios, {.holds_sha256 = plan_2027})),
            std::vector<std::string>{"53523031"});
  // The reverse question: which radios of this model and band still need the plan. A radio of
  // which no holding is known, 53523033, is included with the two that hold the 2026 plan.
  EXPECT_EQ(ids(filter_radios(radios, {.holds_sha256 = plan_2027,
                                       .not_holding = true,
                                       .model = "16 channels",
                                       .band = "UHF 440 - 470"})),
            (std::vector<std::string>{"53523034", "53523033", "53523032"}));
  EXPECT_EQ(ids(filter_radios(radios, {.holds_sha256 = plan_2027,
                                       .not_holding = true,
                                       .model = "128 channels",
                                       .band = "UHF 440 - 470"})),
            std::vector<std::string>{})
      << "another model is not a radio of that plan";
  EXPECT_EQ(ids(filter_radios(radios, {.radio_id = "53523033"})),
            std::vector<std::string>{"53523033"});
}

INSTANTIATE_TEST_SUITE_P(BothStores, JobStoreTest,
                         ::testing::Values(Kind::sqlite, Kind::postgresql),
                         [](const auto& param_info) {
                           // These become part of the test names, where GoogleTest allows only
                           // letters, digits and underscores.
                           return param_info.param == Kind::sqlite ? "SQLite" : "PostgreSQL";
                         });

// Gives its tests the shared server but no database. Those that need one create it themselves,
// because they open it several times, prepare it by hand or stop the server under it.
class PostgresLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    server_ = shared_server(reason);
    if (server_ == nullptr) GTEST_SKIP() << "PostgreSQL: " << reason;
  }
  PostgresServer* server_ = nullptr;
};

TEST_F(PostgresLogTest, SixteenJobsFromFourProcessesAtOnceNoneLostOrDoubled) {
  const std::string setting = postgres_setting(server_->connection(server_->create_database()));
  // Opened once before the fork so that the tables exist when the children start. The temporary
  // log is closed at the end of this statement, so no child inherits its connection.
  ASSERT_TRUE(PostgresLog::open(setting).result.ok());
  std::vector<pid_t> children;
  for (int process = 0; process < 4; ++process) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Each child opens a connection of its own, since a libpq connection cannot be shared between
    // processes. It reports through its exit code, as a failed expectation in a child would not
    // reach the parent, and _exit skips the destructors of inherited statics, the shared server's
    // among them.
    if (child == 0) {
      auto opened = PostgresLog::open(setting);
      // At most 4, one for each job, or 1 when the opening failed and the loop does not run, so
      // the count fits in an exit code.
      int failures = opened.result.ok() ? 0 : 1;
      for (int job = 0; job < 4 && opened.log; ++job) {
        std::int64_t id = 0;
        JobStart start = start_of("writeradio", "2027-01-04T10:00:00.000Z",
                                  "/shop/p" + std::to_string(process) + "j" + std::to_string(job));
        if (!opened.log->begin_job(start, id).ok() ||
            !opened.log->finish_job(id, end_of("ok", 0, "", "2027-01-04T10:00:29.000Z")).ok()) {
          ++failures;
        }
      }
      ::_exit(failures);
    }
    children.push_back(child);
  }
  // All children are waited for before the rows are read, so the counts below see finished work.
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto opened = PostgresLog::open(setting);
  ASSERT_TRUE(opened.result.ok());
  std::vector<LoggedJob> jobs;
  ASSERT_TRUE(opened.log->list_jobs({}, jobs).ok());
  std::set<std::string> files;
  for (const auto& job : jobs) {
    files.insert(job.start.file_path);
    EXPECT_EQ(job_result(job), "ok");
  }
  // Four processes with four jobs each give 16 rows. The set of file names must be 16 as well: a
  // lost row together with a doubled one would leave the row count right but the set smaller.
  EXPECT_EQ(jobs.size(), 16u);
  EXPECT_EQ(files.size(), 16u) << "every job once";
}

TEST_F(PostgresLogTest, AServerThatRefusesSaysWhereNeverThePassword) {
  const std::string database = server_->create_database();
  struct Case {
    const char* name;
    std::string connection;
    const char* names;
  };
  const std::string port = std::to_string(server_->port());
  // The first case reaches the server and is turned away; the second finds no listener on port 1.
  // Both give cannot_open and name host and port.
  const std::vector<Case> cases = {
      {"a wrong password",
       "host=127.0.0.1 port=" + port + " user=radioprog password=not-the-one dbname=" + database,
       "127.0.0.1:"},
      {"nothing listens there",
       "host=127.0.0.1 port=1 user=radioprog password=not-the-one dbname=x", "127.0.0.1:1"},
  };
  for (const auto& c : cases) {
    const auto opened = PostgresLog::open(postgres_setting(c.connection));
    EXPECT_EQ(opened.result.status, LogStatus::cannot_open) << c.name;
    EXPECT_NE(opened.result.message.find(std::string("the shop log on ") + c.names),
              std::string::npos)
        << c.name << ": " << opened.result.message;
    // Both connections carry this password, so finding it in a message would mean that the
    // connection string had leaked into it.
    EXPECT_EQ(opened.result.message.find("not-the-one"), std::string::npos)
        << c.name << ": " << opened.result.message;
  }
}

TEST_F(PostgresLogTest, ADatabaseOfThePreviousVersionIsBroughtUpToDateAndKeepsItsRows) {
  const std::string database = server_->create_database();
  const std::string connection = server_->connection(database);
  const auto& steps = postgres_log_migrations();
  // With fewer than two steps there would be no previous version to build.
  ASSERT_GE(steps.size(), 2u);
  {
    PGconn* raw = PQconnectdb(connection.c_str());
    ASSERT_EQ(PQstatus(raw), CONNECTION_OK);
    std::string sql = "CREATE TABLE radioprog_schema (version INTEGER NOT NULL);";
    // Runs every migration but the last, and the version stored below is the number of steps run.
    // With three steps, steps 0 and 1 run and the version is 2, which leaves one step for
    // PostgresLog::open to apply.
    for (std::size_t step = 0; step + 1 < steps.size(); ++step)
      sql += std::string(steps[step]) + ";";
    sql += "INSERT INTO radioprog_schema VALUES (" + std::to_string(steps.size() - 1) + ");";
    sql +=
        "INSERT INTO jobs (started_at, program, program_version) VALUES "
        "('2026-12-01T08:00:00Z', 'readradio', '0.9.0')";
    // PQexec sends all the statements at once and stops at the first that fails, so the one result
    // checked here speaks for the whole string.
    PGresult* result = PQexec(raw, sql.c_str());
    EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(raw);
    PQclear(result);
    PQfinish(raw);
  }
  auto opened = PostgresLog::open(postgres_setting(connection));
  ASSERT_TRUE(opened.result.ok()) << opened.result.message;
  std::vector<LoggedJob> jobs;
  ASSERT_TRUE(opened.log->list_jobs({}, jobs).ok());
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].start.program_version, "0.9.0");
  // The row was written without milliseconds; reading gives the log's usual form with ".000".
  EXPECT_EQ(jobs[0].start.started_at, "2026-12-01T08:00:00.000Z");

  // A later version's database is left alone.
  {
    PGconn* raw = PQconnectdb(connection.c_str());
    PGresult* result = PQexec(raw, "UPDATE radioprog_schema SET version = 99");
    PQclear(result);
    PQfinish(raw);
  }
  EXPECT_EQ(PostgresLog::open(postgres_setting(connection)).result.status, LogStatus::newer_schema);
}

// A PC whose server stops in the middle of the day: the jobs go into the PC's spool, a job begun
// on the server and ended without it too, and the first job after the server is back sends
// them, in order, each once.
TEST_F(PostgresLogTest, AServerStoppedMidDaySpoolsTheJobsAndTheSpoolDrainsInOrderOnce) {
  const std::string connection = server_->connection(server_->create_database());
  const fs::path folder = own_folder();
  // The "radioprog" folder is not there yet, so the spool has to make it when the first row needs
  // it.
  const fs::path spool = folder / "radioprog" / "spool.sqlite";
  SpooledLog log(postgres_setting(connection), spool);
  // Expects success from both calls whether or not the server runs, since a spooled row counts as
  // recorded.
  auto run_job = [&](const std::string& file, const std::string& at) {
    std::int64_t id = 0;
    const auto begun = log.begin_job(start_of("writeradio", at, file), id);
    EXPECT_TRUE(begun.ok()) << file << ": " << begun.message;
    const auto finished = log.finish_job(id, end_of("ok", 0, "53523031", at));
    EXPECT_TRUE(finished.ok()) << file << ": " << finished.message;
  };
  run_job("/shop/1.pers", "2027-01-04T08:00:00.000Z");
  EXPECT_EQ(log.take_warning(), "");

  // Begun while the server is there, ended after it stopped.
  std::int64_t open_job = 0;
  ASSERT_TRUE(
      log.begin_job(start_of("writeradio", "2027-01-04T09:00:00.000Z", "/shop/2.pers"), open_job)
          .ok());
  ASSERT_TRUE(server_->stop());
  // The id came from the server, which is now gone. The end must still be accepted and kept until
  // it can be sent.
  EXPECT_TRUE(
      log.finish_job(open_job, end_of("ok", 0, "53523032", "2027-01-04T09:00:30.000Z")).ok());
  const std::string at_end = log.take_warning();
  EXPECT_NE(at_end.find("could not be reached at the end of the job"), std::string::npos) << at_end;

  run_job("/shop/3.pers", "2027-01-04T10:00:00.000Z");
  const std::string warning = log.take_warning();
  EXPECT_NE(warning.find("the shop log on 127.0.0.1:" + std::to_string(server_->port())),
            std::string::npos)
      << warning;
  EXPECT_NE(warning.find("recorded on this PC"), std::string::npos) << warning;
  EXPECT_EQ(warning.find(PostgresServer::password), std::string::npos) << warning;
  run_job("/shop/4.pers", "2027-01-04T11:00:00.000Z");
  // The end of job 2 and the whole of jobs 3 and 4; job 1 was completed on the server.
  EXPECT_EQ(log.spooled_rows(), 3);

  ASSERT_TRUE(server_->start_again());
  // Beginning this job finds the server again and sends the three waiting rows, so the spool is
  // empty afterwards and there is nothing to warn of.
  run_job("/shop/5.pers", "2027-01-04T12:00:00.000Z");
  EXPECT_EQ(log.take_warning(), "");
  EXPECT_EQ(log.spooled_rows(), 0);
  // The spool sent again (a PC stopped between sending a row and removing it) changes nothing.
  EXPECT_TRUE(log.send_spool());

  auto opened = PostgresLog::open(postgres_setting(connection));
  ASSERT_TRUE(opened.result.ok());
  std::vector<LoggedJob> jobs;
  ASSERT_TRUE(opened.log->list_jobs({}, jobs).ok());
  std::vector<std::string> files;
  // list_jobs gives the latest first, so walking backwards gives the order of the day. Job 2 must
  // appear once and as "ok": its spooled end belongs to the row begun on the server and must not
  // add a second one.
  for (auto job = jobs.rbegin(); job != jobs.rend(); ++job) {
    files.push_back(job->start.file_path);
    EXPECT_EQ(job_result(*job), "ok") << job->start.file_path;
  }
  EXPECT_EQ(files, (std::vector<std::string>{"/shop/1.pers", "/shop/2.pers", "/shop/3.pers",
                                             "/shop/4.pers", "/shop/5.pers"}));
  std::vector<LoggedJob> sent_first;
  ASSERT_TRUE(opened.log->list_jobs({.file_path = "/shop/3.pers"}, sent_first).ok());
  ASSERT_EQ(sent_first.size(), 1u);
  ASSERT_TRUE(opened.log->list_jobs({.file_path = "/shop/5.pers"}, jobs).ok());
  ASSERT_EQ(jobs.size(), 1u);
  // The start times would give the same order whenever the rows arrived. The ids are compared
  // because they show which row the server received first.
  EXPECT_LT(sent_first[0].id, jobs[0].id)
      << "the spool is sent before the job that found the server";
  std::error_code error;
  fs::remove_all(folder, error);
}

TEST_F(PostgresLogTest, AJobIsRefusedOnlyWhenNeitherTheServerNorTheSpoolCanBeWritten) {
  // An ordinary file stands where the spool's folder would have to be, so the spool cannot be
  // made. The inner braces close the file at once.
  const fs::path folder = own_folder();
  { std::ofstream blocker(folder / "not-a-folder"); }
  SpooledLog log(postgres_setting("host=127.0.0.1 port=1 user=radioprog dbname=x"),
                 folder / "not-a-folder" / "spool.sqlite");
  std::int64_t id = 0;
  const auto begun = log.begin_job(start_of("readradio", "2027-01-04T08:00:00.000Z"), id);
  // With both places out of reach the job has no record at all. The message must name the server
  // and the spool path, so that the user can put either right.
  EXPECT_EQ(begun.status, LogStatus::cannot_write);
  EXPECT_NE(begun.message.find("127.0.0.1:1"), std::string::npos) << begun.message;
  EXPECT_NE(begun.message.find("not-a-folder"), std::string::npos) << begun.message;
  std::error_code error;
  fs::remove_all(folder, error);
}

}  // namespace
}  // namespace radioprog
