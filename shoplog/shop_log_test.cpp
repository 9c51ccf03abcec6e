/*
 * Exercises the shop log against real SQLite files: the text form of times, the filters, the
 * schema's upkeep, and what happens with damaged, foreign or missing files and with several
 * writers. The fixture gives a test one log path in a scratch folder. Tests drive that file from
 * two sides, through ShopLog and through plain SQLite or raw file access, so that what is stored
 * is checked apart from the code that stored it. Jobs are built by start_of and end_of, written
 * with begin_job and then finish_job, and read back with find_job, list_jobs or count_by_day.
 * Expected row ids rest on a new log numbering its rows from 1 in the order they are written.
 */
#include "shoplog/shop_log.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "system/testing/scratch_folder.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;

// GoogleTest makes a new fixture object for each TEST_F, so the members are not shared between
// tests. The database does not exist until a test makes it, through open_log, sql_value or its own
// file writes.
class ShopLogTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = scratch_.path(); }

  // Each call opens a connection of its own to the same file. ShopLog can be moved but not copied,
  // so it is moved out of the Opened that carries it. The folder is already there, hence
  // make_folders is false.
  ShopLog open_log() {
    auto opened = ShopLog::open(path(), false);
    EXPECT_TRUE(opened.result.ok()) << opened.result.message;
    return std::move(*opened.log);
  }
  fs::path path() const { return folder_ / "shop.sqlite"; }

  // Runs SQL on the log file as another program would.
  std::string sql_value(const std::string& sql) const {
    sqlite3* db = nullptr;
    // The CREATE flag matters: several tests use this function to make a database by hand before
    // ShopLog ever sees the file.
    sqlite3_open_v2(path().string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                    nullptr);
    std::string value;
    // sqlite3_exec runs every statement in the text in turn and calls the lambda once per result
    // row. Each row overwrites `value`, so the first column of the last row that is not NULL is
    // what comes back; SQL that yields no row gives an empty string.
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int columns, char** values, char**) {
          if (columns > 0 && values[0] != nullptr) *static_cast<std::string*>(out) = values[0];
          return 0;
        },
        &value, nullptr);
    sqlite3_close(db);
    return value;
  }

  ScratchFolder scratch_{"shop_log_test"};
  fs::path folder_;
};

// Reads in binary so that two snapshots of a file can be compared byte for byte. A file that
// cannot be opened gives the same empty string as an empty one.
std::string file_bytes(const fs::path& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.string().c_str(), "rb");
  if (file == nullptr) return bytes;
  char buffer[4096];
  std::size_t got = 0;
  // The last block is usually short, so only the `got` bytes read are appended; a count of 0 ends
  // the loop.
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

// The optional fields and job_uid are left unset, so begin_job makes the row's uid itself. Tests
// set further fields on the returned value when they need them.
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

// The finish time is fixed and does not follow the job's start, so a seeded job can finish before
// it started; tests built on this must not derive anything from the two times together.
JobEnd end_of(const std::string& status, int exit_code, const std::string& radio_id = "") {
  JobEnd end;
  end.finished_at = "2025-12-22T10:00:05.000Z";
  end.status = status;
  end.exit_code = exit_code;
  end.radio_id = radio_id;
  end.duration_ms = 5000;
  return end;
}

TEST(ShopLogTime, UtcTextOfAnInstant) {
  using namespace std::chrono;
  // The cases cover the epoch, the last millisecond of a leap day, and padding: 7 ms must come out
  // as ".007", since text of uneven width would no longer sort in time order.
  const struct {
    sys_time<milliseconds> time;
    const char* text;
  } cases[] = {
      {sys_time<milliseconds>{}, "1970-01-01T00:00:00.000Z"},
      {sys_days{year{2024} / February / 29} + hours{23} + minutes{59} + seconds{59} +
           milliseconds{999},
       "2024-02-29T23:59:59.999Z"},
      {sys_days{year{2025} / December / 22} + hours{9} + milliseconds{7},
       "2025-12-22T09:00:00.007Z"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(utc_time_text(c.time), c.text);
}

TEST(ShopLogTime, FilterBoundsAsTheUserWritesThem) {
  // A bound keeps the precision it was typed with: "2025-12-22T14:03" gains no seconds, and that
  // is what lets `until` cover the whole minute. A space or a small t becomes T, and a final Z is
  // dropped. The century years pin the full leap rule: 1900 divides by 100 but not by 400 and has
  // no 29 February, while 1600 and 2000 do.
  const struct {
    const char* input;
    std::optional<std::string> bound;
  } cases[] = {
      {"2025-12-22", "2025-12-22"},
      {"2025-12-22T14:03", "2025-12-22T14:03"},
      {"2025-12-22 14:03:07", "2025-12-22T14:03:07"},
      {"2025-12-22t14:03Z", "2025-12-22T14:03"},
      {"2024-02-29", "2024-02-29"},
      {"2025-02-29", std::nullopt},  // not a leap year
      {"2025-13-01", std::nullopt},
      {"2025-12-22T24:00", std::nullopt},
      {"2025-12-22T14:60", std::nullopt},
      {"2025-12-22T14:03:60", std::nullopt},
      {"2025-12-2", std::nullopt},
      {"2025-12-22T14", std::nullopt},
      {"2025-01-01X12:00", std::nullopt},  // only T, t or a space between date and time
      {"2025-01-01T12:00X", std::nullopt},
      // The leap-year rule on the year's own four digits.
      {"1800-02-29", std::nullopt},
      {"1900-02-29", std::nullopt},
      {"1600-02-29", "1600-02-29"},
      {"2000-02-29", "2000-02-29"},
      {"0000-01-01", "0000-01-01"},
      {"2025-12-22Z", "2025-12-22"},
      {"2025-12-22T", std::nullopt},
      {"2025-12-22T1:03", std::nullopt},
      {"2025-12-22T14:03:7", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
      {"Z", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(log_time_bound(c.input), c.bound) << c.input;
}

// Every field of a job comes back as it was written, and the file carries the schema's
// version, the shop log's mark and write-ahead mode.
TEST_F(ShopLogTest, AJobComesBackAsWritten) {
  auto log = open_log();
  JobStart start = start_of("writeradio", "2025-12-22T10:00:00.000Z");
  // 64 characters is the length of a SHA-256 in hex. The hash before is all 'a' and the one after
  // all 'b', so swapped columns would show.
  start.file_sha256_before = std::string(64, 'a');
  start.bench_radio = 3;
  // The numbers set on this job all differ from one another (3, 5, 1, 2, 64, 32 and 5000), so a
  // value stored in a neighbouring column cannot pass for the right one. The model starts with a
  // space to show that text comes back untrimmed.
  JobEnd end = end_of("load_differs", 5, "0102A1B2");
  end.message = "COM1 (/dev/ttyS0): the radio does not hold what was loaded";
  end.com_port = 1;
  end.device = "/dev/ttyS0";
  end.file_sha256_after = std::string(64, 'b');
  end.model = " 16 Channel Radio";
  end.band = "UHF 440 - 470";
  end.backup_path = "/shop/before.pers";
  end.retries = 2;
  end.read_back = "differs";
  end.first_difference = 64;
  end.differing_bytes = 32;
  std::int64_t id = 0;
  ASSERT_TRUE(log.begin_job(start, id).ok());
  ASSERT_TRUE(log.finish_job(id, end).ok());

  std::optional<LoggedJob> job;
  ASSERT_TRUE(log.find_job(id, job).ok());
  // Both optionals must hold a value before the lines below dereference them, so this has to be an
  // ASSERT, which leaves the test, and not an EXPECT.
  ASSERT_TRUE(job && job->end);
  EXPECT_EQ(job->start.started_at, start.started_at);
  EXPECT_EQ(job->start.file_sha256_before, start.file_sha256_before);
  EXPECT_EQ(job->start.bench_radio, 3);
  EXPECT_EQ(job->start.user, "tech");
  EXPECT_EQ(job->start.host, "bench1");
  const JobEnd& got = *job->end;
  EXPECT_EQ(got.finished_at, end.finished_at);
  EXPECT_EQ(got.status, "load_differs");
  EXPECT_EQ(got.exit_code, 5);
  EXPECT_EQ(got.message, end.message);
  EXPECT_EQ(got.com_port, 1);
  EXPECT_EQ(got.device, "/dev/ttyS0");
  EXPECT_EQ(got.file_sha256_after, end.file_sha256_after);
  EXPECT_EQ(got.model, end.model);
  EXPECT_EQ(got.band, end.band);
  EXPECT_EQ(got.radio_id, "0102A1B2");
  EXPECT_EQ(got.backup_path, end.backup_path);
  EXPECT_EQ(got.retries, 2);
  EXPECT_EQ(got.read_back, "differs");
  EXPECT_EQ(got.first_difference, 64);
  EXPECT_EQ(got.differing_bytes, 32);
  EXPECT_EQ(got.duration_ms, 5000);

  // These are read on a second connection while `log` is still open. All three settings are kept
  // in the database file, so a program that opens it later finds them too.
  EXPECT_EQ(sql_value("PRAGMA user_version"), std::to_string(shop_log_schema_version));
  EXPECT_EQ(sql_value("PRAGMA application_id"), std::to_string(shop_log_application_id));
  EXPECT_EQ(sql_value("PRAGMA journal_mode"), "wal");
}

// A job that never ended is unfinished, never a success, and has no end fields.
TEST_F(ShopLogTest, AJobThatNeverEndedIsUnfinished) {
  auto log = open_log();
  std::int64_t id = 0;
  ASSERT_TRUE(log.begin_job(start_of("readradio", "2025-12-22T10:00:00.000Z"), id).ok());
  std::optional<LoggedJob> job;
  ASSERT_TRUE(log.find_job(id, job).ok());
  ASSERT_TRUE(job);
  EXPECT_FALSE(job->end);
  EXPECT_EQ(job_result(*job), "unfinished");
  // The row as exported still says "unfinished" in its status column, while the columns that only
  // an end can fill are NULL and not 0 or empty text.
  for (const auto& field : job_fields(*job)) {
    const std::string name = field.name;
    if (name == "status") {
      EXPECT_EQ(std::get<std::string>(field.value), "unfinished");
    } else if (name == "finished_at" || name == "exit_code" || name == "duration_ms") {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(field.value)) << name;
    }
  }
  // The log holds a single row, so id + 1 names none. The lookup may succeed with an empty `job`,
  // but it must not leave the earlier job in it.
  EXPECT_FALSE(log.find_job(id + 1, job).ok() && job.has_value());
  // Completing a row that does not exist must be reported, or the end of a job would be lost
  // silently.
  EXPECT_FALSE(log.finish_job(id + 1, end_of("ok", 0)).ok());
}

TEST_F(ShopLogTest, FiltersAndTheLatestFirst) {
  auto log = open_log();
  struct Seed {
    const char* program;
    const char* at;
    const char* file;
    const char* status;  // nullptr: unfinished
    const char* radio;
  };
  // The order fixes the ids in the trailing comments, which the cases below rely on. Jobs 3 and 4
  // lie one millisecond apart across midnight to test the day bounds, and jobs 1 and 3 carry the
  // same radio id in different case.
  const Seed seeds[] = {
      {"writeradio", "2025-12-20T08:00:00.000Z", "/shop/a.pers", "ok", "0102A1B2"},            // 1
      {"readradio", "2025-12-21T09:30:00.000Z", "/shop/b.pers", "radio_failed", ""},           // 2
      {"writeradio", "2025-12-21T23:59:59.999Z", "/shop/a.pers", "load_differs", "0102a1b2"},  // 3
      {"writeradio", "2025-12-22T00:00:00.000Z", "/shop/c.pers", nullptr, ""},                 // 4
      {"readradio", "2025-12-22T10:15:00.000Z", "/shop/a.pers", "ok", ""},                     // 5
  };
  for (const auto& seed : seeds) {
    std::int64_t id = 0;
    ASSERT_TRUE(log.begin_job(start_of(seed.program, seed.at, seed.file), id).ok());
    if (seed.status != nullptr) {
      ASSERT_TRUE(log.finish_job(id, end_of(seed.status, 0, seed.radio)).ok());
    }
  }
  // The `until` cases are the subtle ones. As plain text, "2025-12-21T09:30:00.000Z" sorts after
  // its own prefix "2025-12-21T09:30", so a simple comparison would drop job 2; the bound must
  // take in everything that starts with it. `since` has no such trouble, because a prefix sorts
  // before the longer text.
  const struct {
    const char* what;
    JobFilter filter;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {"all, latest first", {}, {5, 4, 3, 2, 1}},
      {"radio, any case", {.radio_id = "0102a1B2"}, {3, 1}},
      {"file", {.file_path = "/shop/a.pers"}, {5, 3, 1}},
      {"since a day", {.since = "2025-12-21"}, {5, 4, 3, 2}},
      {"since a minute", {.since = "2025-12-21T09:31"}, {5, 4, 3}},
      {"until a day: all of it", {.until = "2025-12-21"}, {3, 2, 1}},
      {"until a minute: all of it", {.until = "2025-12-21T09:30"}, {2, 1}},
      {"since and until one day", {.since = "2025-12-22", .until = "2025-12-22"}, {5, 4}},
      {"result", {.result = "ok"}, {5, 1}},
      {"unfinished", {.result = "unfinished"}, {4}},
      {"program", {.program = "readradio"}, {5, 2}},
      {"program and result", {.result = "ok", .program = "writeradio"}, {1}},
      {"limit", {.limit = 2}, {5, 4}},
      {"nothing passes", {.result = "interrupted"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<LoggedJob> jobs;
    ASSERT_TRUE(log.list_jobs(c.filter, jobs).ok()) << c.what;
    std::vector<std::int64_t> ids;
    for (const auto& job : jobs)
      ids.push_back(job.id);
    // Comparing whole vectors checks the order as well as the selection.
    EXPECT_EQ(ids, c.ids) << c.what;
  }

  std::vector<DayCount> counts;
  ASSERT_TRUE(log.count_by_day({}, counts).ok());
  // Within a day the results are expected in alphabetical order: "ok" before "unfinished",
  // "load_differs" before "radio_failed".
  const std::vector<std::tuple<std::string, std::string, std::int64_t>> expected{
      {"2025-12-22", "ok", 1},           {"2025-12-22", "unfinished", 1},
      {"2025-12-21", "load_differs", 1}, {"2025-12-21", "radio_failed", 1},
      {"2025-12-20", "ok", 1},
  };
  // DayCount has no comparison of its own, so its fields are copied into tuples, which have one.
  std::vector<std::tuple<std::string, std::string, std::int64_t>> got;
  for (const auto& c : counts)
    got.emplace_back(c.day, c.result, c.jobs);
  EXPECT_EQ(got, expected);
  // `counts` still holds the five entries of the call before. Jobs 5 and 2 pass this filter, on
  // two different days, so a size of 2 also shows that the vector is replaced and not added to.
  ASSERT_TRUE(log.count_by_day({.program = "readradio"}, counts).ok());
  EXPECT_EQ(counts.size(), 2u);
}

// A log of an earlier schema version is brought up to date, its rows kept.
TEST_F(ShopLogTest, AnEarlierSchemaIsBroughtUpToDate) {
  sql_value(std::string(shop_log_migrations()[0]) +
            "PRAGMA application_id=" + std::to_string(shop_log_application_id) +
            "; PRAGMA user_version=1;"
            "INSERT INTO jobs (started_at, program, program_version, status, finished_at) "
            "VALUES ('2025-01-01T00:00:00.000Z', 'writeradio', '0.9', 'ok', "
            "'2025-01-01T00:00:09.000Z');");
  auto log = open_log();
  EXPECT_EQ(sql_value("PRAGMA user_version"), std::to_string(shop_log_schema_version));
  // The version number alone would not prove that the schema matches it, so an index is looked up
  // by name as well.
  EXPECT_EQ(sql_value("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name = "
                      "'jobs_by_radio'"),
            "1");
  std::vector<LoggedJob> jobs;
  ASSERT_TRUE(log.list_jobs({}, jobs).ok());
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].start.program_version, "0.9");
  EXPECT_EQ(job_result(jobs[0]), "ok");
}

TEST_F(ShopLogTest, FilesThatAreNoShopLogAreLeftAlone) {
  // 1380994119 is shop_log_application_id in decimal, so the first file is a marked shop log whose
  // version 99 is above the current 3. The third has a version above 3 too but no mark, and must
  // be called not_a_log: the mark decides before the version does.
  const struct {
    const char* what;
    std::string make;  // SQL to make the file with, or "" for the raw bytes below
    const char* bytes;
    LogStatus status;
  } cases[] = {
      {"a later schema", "PRAGMA application_id=1380994119; PRAGMA user_version=99;", nullptr,
       LogStatus::newer_schema},
      {"another program's database", "CREATE TABLE songs (title TEXT);", nullptr,
       LogStatus::not_a_log},
      {"another program's versioned database", "PRAGMA user_version=7;", nullptr,
       LogStatus::not_a_log},
      {"not a database", "",
       "this is a Personality file, not a database, and it is long "
       "enough to be taken for one by nobody at all.........",
       LogStatus::not_a_log},
  };
  for (const auto& c : cases) {
    // Each case needs a file of its own making; without this, sql_value would add to the previous
    // case's file. On the first pass there is nothing to remove, which is no error.
    fs::remove(path());
    if (c.bytes != nullptr) {
      std::FILE* file = std::fopen(path().string().c_str(), "wb");
      ASSERT_NE(file, nullptr);
      std::fputs(c.bytes, file);
      std::fclose(file);
    } else {
      sql_value(c.make);
    }
    // Opening must refuse before it changes anything: stamping the file, migrating it or merely
    // switching it to write-ahead mode would alter its header, and the comparison below would
    // catch that.
    const std::string before = file_bytes(path());
    const auto opened = ShopLog::open(path(), false);
    EXPECT_EQ(opened.result.status, c.status) << c.what << ": " << opened.result.message;
    EXPECT_FALSE(opened.log) << c.what;
    EXPECT_NE(opened.result.message.find(path().string()), std::string::npos) << c.what;
    EXPECT_EQ(file_bytes(path()), before) << c.what;
  }
}

// A log with the shop log's marks whose table is not what this version reads: a query says it
// cannot read it, never an empty list.
TEST_F(ShopLogTest, MarksWithoutTheTableOrAColumnCannotBeRead) {
  // With the mark in place and the version already current, opening has no step to run and
  // succeeds. The missing table or columns therefore come to light only at the first query.
  const std::string marks = "PRAGMA application_id=" + std::to_string(shop_log_application_id) +
                            "; PRAGMA user_version=" + std::to_string(shop_log_schema_version) +
                            ";";
  const struct {
    const char* what;
    std::string make;
  } cases[] = {
      {"no jobs table", marks},
      {"a jobs table without a column",
       marks + "CREATE TABLE jobs (id INTEGER PRIMARY KEY, started_at TEXT, program TEXT);"},
  };
  for (const auto& c : cases) {
    fs::remove(path());
    sql_value(c.make);
    auto opened = ShopLog::open_existing(path());
    ASSERT_TRUE(opened.result.ok()) << c.what << ": " << opened.result.message;
    std::vector<LoggedJob> jobs;
    const auto listed = opened.log->list_jobs({}, jobs);
    EXPECT_EQ(listed.status, LogStatus::cannot_read) << c.what;
    EXPECT_NE(listed.message.find("cannot be read"), std::string::npos) << listed.message;
    std::vector<DayCount> counts;
    EXPECT_EQ(opened.log->count_by_day({}, counts).status, LogStatus::cannot_read) << c.what;
  }
}

// A damaged log: the quick check says so with the way on, and a list gives the rows that can
// still be read.
TEST_F(ShopLogTest, ADamagedLogListsWhatCanBeRead) {
  // With 300 characters of message in each row, the messages alone take 90,000 bytes. The 3,000
  // bytes of noise written later thus hit only a small part of the table, and rows are left to
  // read.
  constexpr int rows = 300;
  {
    // The block closes this connection before the file is touched. SQLite folds the write-ahead
    // file into the database when the last connection closes.
    auto log = open_log();
    for (int i = 0; i < rows; ++i) {
      std::int64_t id = 0;
      ASSERT_TRUE(log.begin_job(start_of("writeradio", "2025-12-22T10:00:00.000Z"), id).ok());
      JobEnd end = end_of("ok", 0);
      end.message = std::string(300, 'm');
      ASSERT_TRUE(log.finish_job(id, end).ok());
    }
  }
  // Shows that the log is sound before the damage, so that the later failure is due to the noise.
  // This connection is a temporary and is closed again before the size is taken.
  ASSERT_TRUE(open_log().quick_check().ok());
  // Random bytes over pages in the middle of the file (closed: everything is in the file).
  const auto size = fs::file_size(path());
  {
    // "r+b" overwrites in place and keeps the file's length; "wb" would cut it to nothing.
    std::FILE* file = std::fopen(path().string().c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::fseek(file, static_cast<long>(size / 2), SEEK_SET);
    // The fixed seed makes the damage the same bytes on each run.
    std::mt19937 random(7);
    std::string noise(3000, '\0');
    for (auto& byte : noise)
      byte = static_cast<char>(random());
    std::fwrite(noise.data(), 1, noise.size(), file);
    std::fclose(file);
  }
  auto opened = ShopLog::open_existing(path());
  // Damage in the middle of the file does not stop it from being opened; it is left to quick_check
  // and to the queries to find it.
  ASSERT_TRUE(opened.result.ok()) << opened.result.message;
  const auto checked = opened.log->quick_check();
  EXPECT_EQ(checked.status, LogStatus::damaged) << checked.message;
  EXPECT_NE(checked.message.find("is damaged"), std::string::npos) << checked.message;
  EXPECT_NE(checked.message.find(damaged_log_advice(path())), std::string::npos);
  std::vector<LoggedJob> jobs;
  const auto listed = opened.log->list_jobs({}, jobs);
  // A listing that never meets the overwritten pages may succeed, so both outcomes are accepted,
  // but a failure has to be reported as damaged and not as cannot_read.
  if (!listed.ok()) {
    EXPECT_EQ(listed.status, LogStatus::damaged) << listed.message;
  }
  EXPECT_GT(jobs.size(), 0u) << "the rows before and after the damage";
  EXPECT_LE(jobs.size(), static_cast<std::size_t>(rows));
}

TEST_F(ShopLogTest, WhereNoLogCanBe) {
  // Looking for a log must not make one, so the path is checked again after the failed open. The
  // next case gives a folder where a database file should be.
  EXPECT_EQ(ShopLog::open_existing(path()).result.status, LogStatus::not_found);
  EXPECT_FALSE(fs::exists(path()));
  EXPECT_EQ(ShopLog::open(folder_, false).result.status, LogStatus::cannot_open);
  // A folder that is not there is named, not "unable to open database file".
  const auto missing = ShopLog::open(folder_ / "missing" / "shop.sqlite", false).result;
  EXPECT_EQ(missing.status, LogStatus::cannot_open);
  EXPECT_NE(
      missing.message.find("its folder " + (folder_ / "missing").string() + " does not exist"),
      std::string::npos)
      << missing.message;
  // The user's own place: its folders are made.
  const auto deep = folder_ / "data" / "radioprog" / "shop.sqlite";
  // With make_folders set, both missing levels, "data" and "radioprog", are made along with the
  // log.
  EXPECT_TRUE(ShopLog::open(deep, true).result.ok());
  EXPECT_TRUE(fs::is_regular_file(deep));
  EXPECT_TRUE(ShopLog::open_existing(deep).result.ok());
}

#if !defined(_WIN32)
// The user's own log is theirs alone when it is made; a log the shop names keeps the mode the
// shop gave it.
TEST_F(ShopLogTest, TheUsersOwnLogIsMadeForThemAlone) {
  const auto own = folder_ / "data" / "radioprog" / "shop.sqlite";
  ASSERT_TRUE(ShopLog::open(own, true).result.ok());
  // Masking with perms::all leaves only the permission bits; the expected mode is 0600, whatever
  // umask the test runs under.
  EXPECT_EQ(fs::status(own).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Its files beside it take its mode.
  for (const char* beside : {"-wal", "-shm"}) {
    const fs::path file = own.string() + beside;
    // SQLite normally deletes these two files when the last connection closes, so their absence is
    // no failure; when they are there, the group must not be able to read them.
    if (fs::exists(file)) {
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::group_read, fs::perms::none) << file;
    }
  }

  const auto shared = folder_ / "shared.sqlite";
  {
    // SQLite takes a file of zero bytes for a new, empty database, so the open below fills in the
    // schema while the file itself, and its mode, already exist.
    std::FILE* made = std::fopen(shared.string().c_str(), "wb");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
  }
  // This is mode 0664. It is set explicitly because the mode fopen gives a file depends on the
  // umask.
  const auto shop_mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                         fs::perms::group_write | fs::perms::others_read;
  fs::permissions(shared, shop_mode, fs::perm_options::replace);
  ASSERT_TRUE(ShopLog::open(shared, false).result.ok());
  EXPECT_EQ(fs::status(shared).permissions() & fs::perms::all, shop_mode);
}
#endif

// Several writers at once, each with its own connection: no row lost or mixed.
TEST_F(ShopLogTest, WritersAtOnceLoseNothing) {
  constexpr int writers = 8;
  constexpr int jobs_each = 25;
  // The threads also race to create the log and bring its schema up to date, since no connection
  // is opened before they start.
  std::vector<std::thread> threads;
  // One slot for each thread, sized before the first starts: no two threads write the same string,
  // so no lock is needed. The slots are read only after the joins.
  std::vector<std::string> failures(writers);
  for (int w = 0; w < writers; ++w) {
    // `w` is captured by value because the loop changes it while the thread runs; the rest is
    // shared by reference and outlives the joins.
    threads.emplace_back([&, w] {
      auto opened = ShopLog::open(path(), false);
      if (!opened.result.ok()) {
        failures[static_cast<std::size_t>(w)] = opened.result.message;
        return;
      }
      for (int j = 0; j < jobs_each; ++j) {
        std::int64_t id = 0;
        JobStart start = start_of("writer" + std::to_string(w), "2025-12-22T10:00:00.000Z");
        start.bench_radio = j;
        auto result = opened.log->begin_job(start, id);
        // The writer's number goes into the row twice, in the program name by begin_job and in the
        // radio id by finish_job. A row completed by the wrong writer would show two different
        // numbers.
        if (result.ok()) result = opened.log->finish_job(id, end_of("ok", 0, std::to_string(w)));
        if (!result.ok()) {
          failures[static_cast<std::size_t>(w)] = result.message;
          return;
        }
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  for (const auto& failure : failures)
    EXPECT_EQ(failure, "");
  auto log = open_log();
  for (int w = 0; w < writers; ++w) {
    std::vector<LoggedJob> jobs;
    // The filter picks rows by what begin_job wrote, and the loop below checks what finish_job
    // wrote. Each of the 8 writers must have exactly its 25 rows, 200 in all.
    ASSERT_TRUE(log.list_jobs({.program = "writer" + std::to_string(w)}, jobs).ok());
    ASSERT_EQ(jobs.size(), static_cast<std::size_t>(jobs_each));
    for (const auto& job : jobs) {
      ASSERT_TRUE(job.end);
      EXPECT_EQ(job.end->radio_id, std::to_string(w));
    }
  }
  // integrity_check returns the single row "ok" when it finds nothing wrong, so comparing that one
  // value is enough.
  EXPECT_EQ(sql_value("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace radioprog
