#include "cli/shop_log_recorder.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "system/program_platform.hpp"

#include "system/testing/scratch_folder.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;

// Each way a job ends is recorded under its status's name, with its exit code and line, and
// the read-back's verdict as the load left it.
TEST(ShopLogRecorder, TheEndOfEachKindOfJob) {
  // The read-back text rests on two fields. With no upload started it is empty; with one started,
  // a missing verdict and a failed link both give "not checked", so the text never claims a
  // comparison that was not completed.
  const struct {
    const char* what;
    JobStatus status;
    int exit_code;
    bool upload_started;
    std::optional<ReadBackStatus> read_back;
    ImageDifference difference;
    const char* status_name;
    const char* read_back_text;
    // Set only in the "differs" row, where {32, 64} means 32 differing bytes, the first at 64. The
    // differing_bytes check below uses its presence to choose between 32 and nothing.
    std::optional<std::int64_t> first_difference;
  } cases[] = {
      {"checked", JobStatus::ok, 0, true, ReadBackStatus::same, {}, "ok", "same", std::nullopt},
      {"--no-verify", JobStatus::ok, 0, true, std::nullopt, {}, "ok", "not checked", std::nullopt},
      {"a read", JobStatus::ok, 0, false, std::nullopt, {}, "ok", "", std::nullopt},
      {"differs",
       JobStatus::load_differs,
       5,
       true,
       ReadBackStatus::differs,
       {32, 64},
       "load_differs",
       "differs",
       64},
      {"silent before the upload",
       JobStatus::radio_failed,
       2,
       false,
       std::nullopt,
       {},
       "radio_failed",
       "",
       std::nullopt},
      {"the check failed",
       JobStatus::radio_failed,
       2,
       true,
       ReadBackStatus::link_failed,
       {},
       "radio_failed",
       "not checked",
       std::nullopt},
      {"interrupted",
       JobStatus::interrupted,
       143,
       false,
       std::nullopt,
       {},
       "interrupted",
       "",
       std::nullopt},
  };
  for (const auto& c : cases) {
    JobRecord record;
    record.result = {c.status, "what happened"};
    record.exit_code = c.exit_code;
    record.upload_started = c.upload_started;
    record.read_back = c.read_back;
    record.difference = c.difference;
    const JobEnd end = job_end(record, std::chrono::milliseconds(1500));
    EXPECT_EQ(end.status, c.status_name) << c.what;
    EXPECT_EQ(end.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(end.message, "what happened") << c.what;
    EXPECT_EQ(end.read_back, c.read_back_text) << c.what;
    EXPECT_EQ(end.first_difference, c.first_difference) << c.what;
    EXPECT_EQ(end.differing_bytes,
              c.first_difference ? std::optional<std::int64_t>(32) : std::nullopt)
        << c.what;
    EXPECT_EQ(end.duration_ms, 1500) << c.what;
  }
}

TEST(ShopLogRecorder, WhatTheJobFoundOut) {
  JobRecord record;
  record.port_number = 3;
  record.device = "/dev/ttyUSB0";
  record.model_index = 1;
  record.band_index = 3;
  // Each byte becomes two uppercase hex digits with leading zeros kept, so 0x01 gives "01" and the
  // four bytes give eight characters.
  record.radio_id = RadioId{0x01, 0x02, 0xA1, 0x0B};
  record.retries = 2;
  const JobEnd end = job_end(record, {});
  EXPECT_EQ(end.com_port, 3);
  EXPECT_EQ(end.device, "/dev/ttyUSB0");
  EXPECT_EQ(end.model, "16 Channel Radio");
  EXPECT_EQ(end.band, "UHF 440 - 470");
  EXPECT_EQ(end.radio_id, "0102A10B");
  EXPECT_EQ(end.retries, 2);
  EXPECT_EQ(end.backup_path, "");
  EXPECT_FALSE(end.file_sha256_after);
}

TEST(ShopLogRecorder, TheUserFromTheFirstSettingThatNamesOne) {
  const struct {
    std::map<std::string, std::string> settings;
    const char* user;
  } cases[] = {
      {{{"USER", "ann"}, {"LOGNAME", "bob"}, {"USERNAME", "cy"}}, "ann"},
      {{{"USER", ""}, {"LOGNAME", "bob"}}, "bob"},
      {{{"USERNAME", "cy"}}, "cy"},
  };
  for (const auto& c : cases) {
    const auto lookup = [&](const char* name) -> const char* {
      const auto found = c.settings.find(name);
      return found == c.settings.end() ? nullptr : found->second.c_str();
    };
    const JobStart start = job_start("readradio", JobRecord{}, lookup);
    EXPECT_EQ(start.user, c.user);
    EXPECT_EQ(start.program, "readradio");
    EXPECT_EQ(start.file_path, "");
    EXPECT_FALSE(start.file_sha256_before);
    EXPECT_FALSE(start.bench_radio) << "a single job";
  }
}

// Without USER, LOGNAME or USERNAME (a service, a cron job) the account's own name.
TEST(ShopLogRecorder, TheAccountsNameWhenNoSettingNamesTheUser) {
  const std::string account = account_name();
  ASSERT_NE(account, "") << "this system tells no account name";
  for (const auto* empty : {static_cast<const char*>(nullptr), ""}) {
    const JobStart start =
        job_start("writeradio", JobRecord{}, [empty](const char*) { return empty; });
    EXPECT_EQ(start.user, account);
  }
}

TEST(ShopLogRecorder, ABenchRadiosRowHasItsNumberInTheRun) {
  JobRecord record;
  record.bench_radio = 7;
  const JobStart start = job_start("writeradio", record, [](const char*) { return nullptr; });
  EXPECT_EQ(start.bench_radio, 7);
}

// A folder of the test's own, removed after it.
class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    do {
      folder_ = fs::temp_directory_path() / ("shop_log_recorder_" + std::to_string(random()));
    } while (!fs::create_directory(folder_));
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(folder_, error);
  }
  fs::path log() const { return folder_ / "shop.sqlite"; }
  LogLocation named() const { return {LogLocation::Kind::named, log(), {}}; }
  std::vector<LoggedJob> jobs() const {
    auto opened = ShopLog::open_existing(log());
    EXPECT_TRUE(opened.result.ok()) << opened.result.message;
    std::vector<LoggedJob> jobs;
    if (opened.log) {
      EXPECT_TRUE(opened.log->list_jobs({}, jobs).ok());
    }
    return jobs;
  }
  JobRecord a_load() const {
    JobRecord record;
    record.file = path_to_utf8(folder_ / "a.pers");
    return record;
  }
  fs::path folder_;
};

// Another program's write transaction on the log, held until release() (or the end).
class Locker {
 public:
  explicit Locker(const fs::path& log) {
    sqlite3_open(log.string().c_str(), &db_);
    locked_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~Locker() {
    release();
    sqlite3_close(db_);
  }
  bool locked() const { return locked_; }
  void release() {
    if (locked_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    locked_ = false;
  }

 private:
  sqlite3* db_ = nullptr;
  bool locked_ = false;
};

// The log made, as a first job would, before another program locks it.
void make_log(const fs::path& log) {
  ASSERT_TRUE(ShopLog::open(log, false).result.ok());
}

// As the engine calls it: the row begun when the job starts, completed when it ends; a log
// that cannot be opened is said once and records nothing.
TEST_F(RecorderTest, BeginsAndCompletesTheRow) {
  ShopLogRecorder recorder("writeradio", named(), {});
  ASSERT_TRUE(recorder.open()) << recorder.take_problem();
  JobRecord record = a_load();
  EXPECT_TRUE(recorder.job_started(record).ok());
  {
    const auto rows = jobs();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(job_result(rows[0]), "unfinished");
  }
  record.result = {JobStatus::radio_failed, "silent"};
  record.exit_code = 2;
  recorder.job_ended(record);
  EXPECT_EQ(recorder.take_warning(), "");
  {
    const auto rows = jobs();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(job_result(rows[0]), "radio_failed");
    EXPECT_EQ(rows[0].start.program, "writeradio");
  }

  ShopLogRecorder nowhere("readradio", {LogLocation::Kind::named, folder_ / "no" / "x", {}}, {});
  EXPECT_FALSE(nowhere.open());
  EXPECT_NE(nowhere.take_problem(), "");
  EXPECT_TRUE(nowhere.job_started(record).ok()) << "told already: the job goes on";
  nowhere.job_ended(record);
  EXPECT_EQ(nowhere.take_warning(), "");
}

// A log that cannot take the job's first row: with a record required the job is refused at its
// start (the engine then touches nothing); without, it goes on with one warning.
TEST_F(RecorderTest, AFirstRowThatCannotBeWrittenRefusesARequiredJob) {
  make_log(log());
  const Locker locker(log());
  ASSERT_TRUE(locker.locked());
  for (const bool required : {true, false}) {
    ShopLogRecorder recorder("writeradio", named(), {},
                             {.required = required, .busy = std::chrono::milliseconds(200)});
    ASSERT_TRUE(recorder.open()) << "the log opens: only its row cannot be written";
    const JobResult started = recorder.job_started(a_load());
    if (required) {
      EXPECT_EQ(started.status, JobStatus::file_problem);
      EXPECT_NE(started.message.find("another program kept it locked"), std::string::npos)
          << started.message;
      EXPECT_NE(started.message.find("a.pers was not changed and nothing was loaded "
                                     "(--log-required)"),
                std::string::npos)
          << started.message;
      EXPECT_EQ(recorder.take_warning(), "");
    } else {
      EXPECT_TRUE(started.ok()) << started.message;
      const std::string warning = recorder.take_warning();
      EXPECT_NE(warning.find("the job goes on without a record"), std::string::npos) << warning;
    }
  }
}

// A stop while the log waits for another program ends the wait at once (not after the busy
// time), and the job with it: nothing was done, and the line says so.
TEST_F(RecorderTest, AStopEndsTheWaitForTheLog) {
  make_log(log());
  const Locker locker(log());
  ASSERT_TRUE(locker.locked());
  for (const bool open_first : {true, false}) {
    CancelToken cancel;
    ShopLogRecorder recorder("readradio", named(), {}, {.cancel = &cancel});
    if (open_first) {
      ASSERT_TRUE(recorder.open());
    }
    std::thread stop([&cancel] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      cancel.cancel_for_signal(15);
    });
    JobRecord record;
    record.kind = JobKind::read;
    record.file = "r.pers";
    const auto before = std::chrono::steady_clock::now();
    const JobResult started = recorder.job_started(record);
    const auto waited = std::chrono::steady_clock::now() - before;
    stop.join();
    EXPECT_EQ(started.status, JobStatus::interrupted) << started.message;
    EXPECT_EQ(started.message,
              "while waiting for the shop log; the radio was not read and r.pers was not written");
    // Far less than the busy time of 15 s, on any machine.
    EXPECT_LT(waited, std::chrono::milliseconds(busy_timeout_ms / 2));
  }
}

// The end of a job: written once another program's transaction ends within the busy time;
// when it cannot be, the warning says that the end is what is missing.
TEST_F(RecorderTest, TheEndOfAJobWaitsForTheLogAndSaysWhatIsMissing) {
  ShopLogRecorder recorder("writeradio", named(), {}, {.busy = std::chrono::milliseconds(3000)});
  ASSERT_TRUE(recorder.open());
  JobRecord record = a_load();
  ASSERT_TRUE(recorder.job_started(record).ok());
  record.result = {JobStatus::ok, "Loaded."};
  {
    Locker locker(log());
    ASSERT_TRUE(locker.locked());
    std::thread release([&locker] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      locker.release();
    });
    recorder.job_ended(record);
    release.join();
  }
  EXPECT_EQ(recorder.take_warning(), "");
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(job_result(jobs()[0]), "ok");

  ShopLogRecorder locked_out("writeradio", named(), {}, {.busy = std::chrono::milliseconds(200)});
  ASSERT_TRUE(locked_out.open());
  ASSERT_TRUE(locked_out.job_started(record).ok());
  const Locker locker(log());
  ASSERT_TRUE(locker.locked());
  locked_out.job_ended(record);
  const std::string warning = locked_out.take_warning();
  EXPECT_NE(warning.find("the end of the job could not be recorded"), std::string::npos) << warning;
  EXPECT_EQ(warning.find("goes on"), std::string::npos) << "the job had ended: " << warning;
}

// A bench run: a log that could not be opened for one radio is tried again for the next, so
// that every radio the log can take has its row.
TEST_F(RecorderTest, TheLogIsTriedAgainForEachJob) {
  const fs::path later = folder_ / "later" / "shop.sqlite";
  ShopLogRecorder recorder("writeradio", {LogLocation::Kind::named, later, {}}, {});
  // The program's own try before the run: told by the program, the first radio unrecorded.
  EXPECT_FALSE(recorder.open());
  EXPECT_NE(recorder.take_problem(), "");
  JobRecord record = a_load();
  EXPECT_TRUE(recorder.job_started(record).ok());
  recorder.job_ended(record);
  EXPECT_EQ(recorder.take_warning(), "") << "told once, before the run";
  // The second radio: tried again, still missing, one warning.
  EXPECT_TRUE(recorder.job_started(record).ok());
  recorder.job_ended(record);
  EXPECT_NE(recorder.take_warning(), "");
  // The folder is there now: the third radio has its row.
  fs::create_directories(later.parent_path());
  EXPECT_TRUE(recorder.job_started(record).ok());
  recorder.job_ended(record);
  EXPECT_EQ(recorder.take_warning(), "");
  auto opened = ShopLog::open_existing(later);
  ASSERT_TRUE(opened.result.ok()) << opened.result.message;
  std::vector<LoggedJob> rows;
  ASSERT_TRUE(opened.log->list_jobs({}, rows).ok());
  EXPECT_EQ(rows.size(), 1u);
}

// A damaged log is checked once, warned of with the way on, refused with a record required,
// and not written to.
TEST_F(RecorderTest, ADamagedLogIsToldAndNotWrittenTo) {
  {
    ShopLogRecorder recorder("writeradio", named(), {});
    ASSERT_TRUE(recorder.open());
    for (int i = 0; i < 200; ++i) {
      JobRecord record = a_load();
      record.result.message = std::string(400, 'x');
      ASSERT_TRUE(recorder.job_started(record).ok());
      recorder.job_ended(record);
    }
  }
  // Pages zeroed in the middle of the file (the log is closed, so all is in the file).
  ASSERT_GT(fs::file_size(log()), 40000u);
  {
    std::FILE* file = std::fopen(log().string().c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::fseek(file, 8192, SEEK_SET);
    const std::string zeros(16384, '\0');
    std::fwrite(zeros.data(), 1, zeros.size(), file);
    std::fclose(file);
  }
  const auto size = fs::file_size(log());
  for (const bool required : {false, true}) {
    ShopLogRecorder recorder("writeradio", named(), {}, {.required = required});
    EXPECT_FALSE(recorder.open());
    const std::string problem = recorder.take_problem();
    EXPECT_NE(problem.find("is damaged"), std::string::npos) << problem;
    EXPECT_NE(problem.find(".recover"), std::string::npos) << problem;
    // A program goes on (or refuses) after open(); the next jobs are not written either.
    JobRecord record = a_load();
    EXPECT_TRUE(recorder.job_started(record).ok());
    const JobResult next = recorder.job_started(record);
    if (required) {
      EXPECT_EQ(next.status, JobStatus::file_problem);
      EXPECT_NE(next.message.find("is damaged"), std::string::npos) << next.message;
    } else {
      EXPECT_TRUE(next.ok());
      EXPECT_NE(recorder.take_warning().find("is damaged"), std::string::npos);
    }
  }
  EXPECT_EQ(fs::file_size(log()), size);
}

}  // namespace
}  // namespace radioprog
