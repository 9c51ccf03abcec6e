// The shop log: one row per job of writeradio, readradio and the later front ends, in an SQLite
// database, so that a shop can say which radio was programmed with what, when, by whom, and
// whether the load was checked. A job's row is written when the job starts and completed when
// it ends: a job that never ended (killed, the power lost) stays unfinished, never a success.
//
// Several processes may write one log at once: the log is in write-ahead mode, every update is
// one transaction, and a process waits up to its busy time (busy_timeout_ms) for another one's
// to end; a wait also ends when the job's cancel token is cancelled. Every commit reaches the
// disk before it returns. The schema carries its version (PRAGMA
// user_version) and is brought up to date, in one transaction, when the log is opened.
// Nothing here prints or reads the environment.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "system/cancel_token.hpp"
#include "system/result.hpp"

struct sqlite3;

namespace radioprog {

struct LogWaiting;  // the busy handler's state (shop_log.cpp)

enum class LogStatus {
  ok,
  not_found,     // (open_existing) there is no log at the path
  cannot_open,   // the file or its folder cannot be opened or made
  not_a_log,     // the file is not an SQLite database, or another program's database
  newer_schema,  // a later version of the programs wrote it: it is left alone
  cannot_write,  // an update failed (the disk is full, the file is read-only, ...)
  cannot_read,   // a query failed
  damaged,       // the file's pages do not check out (quick_check); read what can be read
  interrupted,   // a wait for another process's transaction was ended by the cancel token
};
using LogResult = Result<LogStatus>;

// The schema version this build writes, and the application id that marks a shop log.
inline constexpr int shop_log_schema_version = 3;
inline constexpr std::int32_t shop_log_application_id = 0x52504c47;  // "RPLG"

// How long an update waits for another process's transaction to end.
inline constexpr int busy_timeout_ms = 15000;

// How a log's waits for another process end: after `busy`, or as soon as `cancel` (when there
// is one) is cancelled.
struct LogWaits {
  const CancelToken* cancel = nullptr;
  std::chrono::milliseconds busy{busy_timeout_ms};
};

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
  // The row's own id, made on the PC (new_job_uid): a row sent from a PC's spool to the
  // shared log is known by it, so that it is never there twice. Made by begin_job when empty.
  std::string job_uid;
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
  // What the radio holds as far as the job knows: the SHA-256 of the Radio image a checked
  // load sent, or that a read received (which counts no stamp); empty when not known.
  std::string image_sha256;
  // For a read (or the read before a load) of a radio whose last checked load put something
  // else into it: what differs ("holds something else than its load of 2027-01-04: 3 channels
  // differ"); empty otherwise.
  std::string drift;
};

struct LoggedJob {
  std::int64_t id = 0;
  JobStart start;
  std::optional<JobEnd> end;  // nothing while unfinished
};

// A new row id: 32 hex digits from the system's random source.
std::string new_job_uid();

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
  std::optional<std::int64_t> limit{};
};

struct RadioSummary;

struct DayCount {
  std::string day;     // "2025-12-22" (UTC)
  std::string result;  // as job_result
  std::int64_t jobs = 0;
};

class ShopLog {
 public:
  struct Opened;
  // Opens the log at `path` for writing, making it (and, with make_folders, its folders, the
  // log then readable by its owner alone) when it is not there, and brings its schema up to
  // date.
  static Opened open(const std::filesystem::path& path, bool make_folders, LogWaits waits = {});
  // Opens a log that is there (not_found otherwise), to read it. When it cannot be written
  // (the file, or its folder, read-only for this user), it is opened read-only as it stands on
  // the disk, and Opened::note says so.
  static Opened open_existing(const std::filesystem::path& path, LogWaits waits = {});

  ShopLog(ShopLog&&) noexcept;
  ShopLog& operator=(ShopLog&&) noexcept;
  ~ShopLog();

  // The cancel token that ends the waits from now on (nothing: only the busy time does).
  void watch(const CancelToken* cancel);

  // SQLite's quick check of the file's pages: ok, or damaged with what it found and the way on.
  LogResult quick_check();

  // Writes the row of a job that starts; `id` gets its number.
  LogResult begin_job(const JobStart& start, std::int64_t& id);
  // Completes the row `id`.
  LogResult finish_job(std::int64_t id, const JobEnd& end);

  // Removes the row `id` (a spooled row, once the shared log has it).
  LogResult remove_job(std::int64_t id);

  // The jobs that pass `filter`, the latest first. In a damaged log, `jobs` holds the rows
  // that could be read, and the result is damaged.
  LogResult list_jobs(const JobFilter& filter, std::vector<LoggedJob>& jobs);
  // The job `id`; nothing in `job` when there is none.
  LogResult find_job(std::int64_t id, std::optional<LoggedJob>& job);
  // Every radio id the log has seen, the latest seen first (fleet.hpp).
  LogResult list_radios(std::vector<RadioSummary>& radios);
  // How many jobs that pass `filter` started each day with each result, the latest day first.
  LogResult count_by_day(const JobFilter& filter, std::vector<DayCount>& counts);

  const std::filesystem::path& path() const { return path_; }

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  ShopLog(std::filesystem::path path, std::unique_ptr<sqlite3, Closer> db,
          std::unique_ptr<LogWaiting> waiting);
  static Opened open_with(const std::filesystem::path& path, int flags, LogWaits waits);
  // Runs `write` (one statement or more) in its own transaction, begun again while another
  // process's transaction stands in its way, until the busy time is used up or the wait is
  // cancelled.
  LogResult write_transaction(const char* doing, const std::function<LogResult()>& write);
  LogResult list_damaged(const JobFilter& filter, std::vector<LoggedJob>& jobs,
                         const LogResult& why);

  std::filesystem::path path_;
  std::unique_ptr<LogWaiting> waiting_;  // before db_: the busy handler's state outlives it
  std::unique_ptr<sqlite3, Closer> db_;
};

struct ShopLog::Opened {
  LogResult result;
  std::optional<ShopLog> log{};  // when result is ok
  std::string note{};            // what the reader should know (opened read-only), or empty
};

// The way on for a damaged log at `path`: the command that saves what it holds.
std::string damaged_log_advice(const std::filesystem::path& path);

// The schema's steps: step k (from 0) brings a log of version k to version k + 1.
const std::vector<const char*>& shop_log_migrations();

}  // namespace radioprog
