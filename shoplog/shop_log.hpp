// The shop log: one row per job of writeradio, readradio and the later front ends, in an SQLite
// database, so that a shop can say which radio was programmed with what, when, by whom, and
// whether the load was checked. A job's row is written when the job starts and completed when
// it ends: a job that never ended (killed, the power lost) stays unfinished, never a success.
//
// Several processes may write one log at once: the log is in write-ahead mode, every update is
// one transaction, and a process waits up to busy_timeout_ms for another one's to end. Every
// commit reaches the disk before it returns. The schema carries its version (PRAGMA
// user_version) and is brought up to date, in one transaction, when the log is opened.
// Nothing here prints or reads the environment.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "system/result.hpp"

struct sqlite3;

namespace radioprog {

enum class LogStatus {
  ok,
  not_found,     // (open_existing) there is no log at the path
  cannot_open,   // the file or its folder cannot be opened or made
  not_a_log,     // the file is not an SQLite database, or another program's database
  newer_schema,  // a later version of the programs wrote it: it is left alone
  cannot_write,  // an update failed (the disk is full, the file is read-only, ...)
  cannot_read,   // a query failed
};
using LogResult = Result<LogStatus>;

// The schema version this build writes, and the application id that marks a shop log.
inline constexpr int shop_log_schema_version = 3;
inline constexpr std::int32_t shop_log_application_id = 0x52504c47;  // "RPLG"

// How long an update waits for another process's transaction to end.
inline constexpr int busy_timeout_ms = 15000;

// A time as the log keeps it: UTC, "2025-12-22T14:03:07.250Z" (text in this form sorts in
// time order).
std::string utc_time_text(std::chrono::system_clock::time_point time);

// A job's file as the log keeps it and a filter names it: its absolute path, made plain
// ("/shop/./a.pers" is "/shop/a.pers"), from the UTF-8 text a program was given.
std::string job_file_path(const std::string& path);

// What is known of a job when it starts, before the radio is touched.
struct JobStart {
  std::string started_at;       // utc_time_text
  std::string program;          // "writeradio"
  std::string program_version;  // "1.0.0 (commit 1a2b3c4)"
  std::string user;             // empty when not known
  std::string host;
  std::string file_path;                          // the Personality file, as an absolute path
  std::optional<std::string> file_sha256_before;  // nothing when the file was not there
  std::optional<std::int64_t> bench_radio;        // the radio's number in a bench run
  std::string bench_run;                          // and the run's id; empty for a single job
};

// How the job ended, and what it found out on the way.
struct JobEnd {
  std::string finished_at;  // utc_time_text
  std::string status;       // the status's name: "ok", "radio_failed", ...
  int exit_code = 0;
  std::string message;                   // the one line the technician was shown; empty for success
  std::optional<std::int64_t> com_port;  // the COM port number, once the Site file was read
  std::string device;                    // its device
  std::optional<std::string> file_sha256_after;  // nothing when the file is not there
  std::string model;                             // as the report names them; empty when not known
  std::string band;
  std::string radio_id;      // the identification, 8 hex digits; empty when it was not read
  std::string backup_path;   // the backup kept (absolute path); empty for none
  std::int64_t retries = 0;  // reads made again because what came did not check out
  std::string read_back;     // "same", "differs", "not checked"; empty for a job with no load
  std::optional<std::int64_t> first_difference;  // for "differs": the first differing byte
  std::optional<std::int64_t> differing_bytes;   // and how many differ
  std::int64_t duration_ms = 0;
};

struct LoggedJob {
  std::int64_t id = 0;
  JobStart start;
  std::optional<JobEnd> end;  // nothing while unfinished
};

// The name of a job's result: its status, or "unfinished".
inline constexpr const char* unfinished_result = "unfinished";
std::string job_result(const LoggedJob& job);

// A column of a job's row, for export and display, in the schema's order.
struct JobField {
  const char* name;
  std::variant<std::monostate, std::int64_t, std::string> value;  // monostate: NULL
};
std::vector<JobField> job_fields(const LoggedJob& job);

// A time bound of a filter, as the user writes it: "2025-12-22", "2025-12-22T14:03",
// "2025-12-22 14:03:07" (UTC; a trailing Z is allowed). The text in the log's form ("T"
// between date and time), or nothing when it is not a valid date and time.
std::optional<std::string> log_time_bound(const std::string& text);

struct JobFilter {
  std::string radio_id{};   // the identification (case does not count); empty for any
  std::string file_path{};  // the Personality file's absolute path, exactly
  std::string since{};      // log_time_bound: jobs started at or after it
  std::string until{};      // log_time_bound: jobs started within it or before (a day: all of it)
  std::string result{};     // a status name or "unfinished"
  std::string program{};
  std::string bench_run{};  // the jobs of this bench run; empty for any
  std::optional<std::int64_t> limit{};
};

struct DayCount {
  std::string day;     // "2025-12-22" (UTC)
  std::string result;  // as job_result
  std::int64_t jobs = 0;
};

class ShopLog {
 public:
  struct Opened;
  // Opens the log at `path` for writing, making it (and, with make_folders, its folders) when
  // it is not there, and brings its schema up to date.
  static Opened open(const std::filesystem::path& path, bool make_folders);
  // Opens a log that is there (not_found otherwise), to read it.
  static Opened open_existing(const std::filesystem::path& path);

  ShopLog(ShopLog&&) noexcept = default;
  ShopLog& operator=(ShopLog&&) noexcept = default;
  ~ShopLog();

  // Writes the row of a job that starts; `id` gets its number.
  LogResult begin_job(const JobStart& start, std::int64_t& id);
  // Completes the row `id`.
  LogResult finish_job(std::int64_t id, const JobEnd& end);

  // The jobs that pass `filter`, the latest first.
  LogResult list_jobs(const JobFilter& filter, std::vector<LoggedJob>& jobs);
  // The job `id`; nothing in `job` when there is none.
  LogResult find_job(std::int64_t id, std::optional<LoggedJob>& job);
  // How many jobs that pass `filter` started each day with each result, the latest day first.
  LogResult count_by_day(const JobFilter& filter, std::vector<DayCount>& counts);

  const std::filesystem::path& path() const { return path_; }

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  ShopLog(std::filesystem::path path, std::unique_ptr<sqlite3, Closer> db)
      : path_(std::move(path)), db_(std::move(db)) {}
  static Opened open_with(const std::filesystem::path& path, int flags);

  std::filesystem::path path_;
  std::unique_ptr<sqlite3, Closer> db_;
};

struct ShopLog::Opened {
  LogResult result;
  std::optional<ShopLog> log;  // when result is ok
};

// The schema's steps: step k (from 0) brings a log of version k to version k + 1.
const std::vector<const char*>& shop_log_migrations();

}  // namespace radioprog
