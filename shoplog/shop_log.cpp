/*
 * Keeps a log of radio jobs in an SQLite database that several processes may have open at once.
 * open() and open_existing() both end in open_with(), which checks what the file is, sets
 * write-ahead mode and brings the schema up to date before a ShopLog exists. begin_job() inserts a
 * row and gives its id; finish_job() completes that row, and until then its NULL finished_at marks
 * the job as unfinished. Both run in write_transaction(), which tries again while another process
 * holds the lock. Job queries share one column list and are read back by position. One LogWaiting,
 * shared with SQLite's busy handler, bounds the waits.
 */
#include "shoplog/shop_log.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <random>
#include <system_error>
#include <thread>

#include "shoplog/fleet.hpp"
#include "system/program_platform.hpp"
#include "system/text_format.hpp"

namespace radioprog {

namespace {

std::string log_name(const std::filesystem::path& path) {
  return "the shop log " + path_to_utf8(path);
}

// Owns one prepared statement and finalizes it when it goes out of scope, also on an early return.
// It is not copyable, because two owners would finalize the same statement twice. Parameters are
// numbered from 1 and columns from 0, as in SQLite itself.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    // When the SQL does not compile, statement_ stays null, which sqlite3_finalize accepts, so the
    // destructor needs no check. SQLite compiles the first statement of the text and no more.
    code_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(statement_); }

  // To be asked before step(): that stores its own code here, so after a row has been read this
  // would answer false.
  bool prepared() const { return code_ == SQLITE_OK; }

  void bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once. Callers pass temporaries, such as the
    // uid made in begin_job(), which are gone before the statement is stepped.
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }
  // Empty text is stored as NULL: the field is not known.
  void bind_text_or_null(int index, const std::string& text) {
    if (text.empty()) {
      sqlite3_bind_null(statement_, index);
    } else {
      bind(index, text);
    }
  }
  // Unlike bind_text_or_null(), this keeps an empty string as an empty string; a missing value
  // alone becomes NULL.
  void bind(int index, const std::optional<std::string>& text) {
    if (text) {
      bind(index, *text);
    } else {
      sqlite3_bind_null(statement_, index);
    }
  }
  void bind(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
  void bind(int index, const std::optional<std::int64_t>& value) {
    if (value) {
      bind(index, *value);
    } else {
      sqlite3_bind_null(statement_, index);
    }
  }

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return code_ = sqlite3_step(statement_); }

  bool is_null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  std::string text(int column) const {
    // The text is asked for before its length: sqlite3_column_text may convert the value to UTF-8,
    // and sqlite3_column_bytes then counts the converted bytes. NULL gives a null pointer and so
    // an empty string.
    const auto* bytes = sqlite3_column_text(statement_, column);
    if (bytes == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(bytes),
                       static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
  }
  std::optional<std::string> optional_text(int column) const {
    if (is_null(column)) return std::nullopt;
    return text(column);
  }
  std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
  // sqlite3_column_int64 answers 0 for NULL, so the column's type is looked at first to keep "not
  // known" apart from a real zero.
  std::optional<std::int64_t> optional_integer(int column) const {
    if (is_null(column)) return std::nullopt;
    return integer(column);
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
  int code_ = SQLITE_OK;
};

}  // namespace

// How long a log's waits may last, and what ends them sooner.
struct LogWaiting {
  explicit LogWaiting(LogWaits given) : waits(given) {}
  // The token in here is a borrowed pointer, looked at on each pause() and replaced by
  // ShopLog::watch().
  LogWaits waits;
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
  bool cancelled = false;  // the last wait was ended by the token

  // A new operation's wait begins: its busy time counts from now.
  void start() {
    since = std::chrono::steady_clock::now();
    cancelled = false;
  }
  // Waits a little for another process; false when the wait is over (the busy time used up, or
  // the token cancelled).
  bool pause() {
    // The token is looked at before the time left, so a wait that is both cancelled and used up
    // counts as cancelled, and failure() reports it as interrupted.
    if (waits.cancel != nullptr && waits.cancel->cancelled()) {
      cancelled = true;
      return false;
    }
    // The time is counted from start(), not from the previous pause, so many short waits share one
    // allowance. With 12 ms left the sleeps are about 5, 5 and 2 ms, and the call after them
    // answers false.
    const auto left = waits.busy - (std::chrono::steady_clock::now() - since);
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(5)));
    return true;
  }
  // SQLite's busy handler: asked while another connection holds the lock.
  static int on_busy(void* self, int) { return static_cast<LogWaiting*>(self)->pause() ? 1 : 0; }
};

namespace {

// The low byte of an extended code is its primary code, so a variant such as SQLITE_BUSY_SNAPSHOT
// (517, which is 5 + 2 * 256) masks to 5 and counts as busy.
bool is_busy(int code) {
  return (code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED;
}

// Turns the connection's last error into a result. It must run before another call on the same
// connection, which would replace that error. `status` is what the caller gets when no more
// telling cause is found, and the order of the tests decides which cause wins. `waiting` is passed
// where the call may have waited for a lock; without it a busy error gets SQLite's own words.
LogResult failure(LogStatus status, const std::filesystem::path& path, sqlite3* db,
                  const std::string& doing, const LogWaiting* waiting = nullptr) {
  // The connection is null when SQLite could not even allocate one. The code is then a plain
  // SQLITE_ERROR, so the branches below that call sqlite3_errmsg(db) without a check are not
  // reached with a null connection.
  const int code = db != nullptr ? sqlite3_extended_errcode(db) : SQLITE_ERROR;
  if ((code & 0xFF) == SQLITE_NOTADB) {
    return {LogStatus::not_a_log, log_name(path) + " is not an SQLite database"};
  }
  if (waiting != nullptr && waiting->cancelled) {
    return {LogStatus::interrupted, log_name(path) + " " + doing +
                                        ": the wait for another program that is writing it was "
                                        "stopped"};
  }
  if ((code & 0xFF) == SQLITE_CORRUPT) {
    return {LogStatus::damaged, log_name(path) + " is damaged (" + sqlite3_errmsg(db) + "); " +
                                    damaged_log_advice(path)};
  }
  // A full disk can also surface as a general I/O error, so the operating system's own error
  // number is asked as well as SQLite's code.
  const int system_error = db != nullptr ? sqlite3_system_errno(db) : 0;
  if ((code & 0xFF) == SQLITE_FULL || system_error == ENOSPC) {
    return {LogStatus::cannot_write, "no space left on the disk to write " + log_name(path)};
  }
  if (is_busy(code) && waiting != nullptr) {
    // Whole seconds, rounded down: a limit of 1500 ms is reported as "1 second".
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(waiting->waits.busy).count();
    return {status, log_name(path) + " " + doing + ": another program kept it locked for " +
                        std::to_string(seconds) + (seconds == 1 ? " second" : " seconds")};
  }
  return {status, log_name(path) + " " + doing + ": " +
                      (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code))};
}

// Runs SQL that returns no rows.
bool execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The first column of the first row as text, or nothing when the statement fails or gives no row.
// Why it failed is left on the connection for the caller to ask.
std::optional<std::string> pragma_text(sqlite3* db, const char* sql) {
  Statement statement(db, sql);
  if (!statement.prepared() || statement.step() != SQLITE_ROW) return std::nullopt;
  return statement.text(0);
}

// Asks for the mode before setting it, so a log already in write-ahead mode needs no change and no
// exclusive hold of the file. The loop ends when the mode is "wal", when the error is not a busy
// one, or when pause() says the wait is over.
bool put_in_write_ahead_mode(sqlite3* db, LogWaiting& waiting) {
  for (;;) {
    const auto mode = pragma_text(db, "PRAGMA journal_mode");
    if (mode && *mode == "wal") return true;
    const auto set = pragma_text(db, "PRAGMA journal_mode=WAL");
    if (set && *set == "wal") return true;
    // Refused with a busy error, or (as SQLite also answers then) with the mode unchanged.
    const int code = sqlite3_errcode(db) & 0xFF;
    // `set` holds a mode other than "wal" here, as the return above took that case; an answer
    // without the change is treated like a lock and tried again.
    const bool busy = set || code == SQLITE_BUSY || code == SQLITE_LOCKED;
    if (!busy || !waiting.pause()) return false;
  }
}

// What a database file says of itself.
struct FileHeader {
  std::int64_t version = 0;      // PRAGMA user_version
  std::int64_t application = 0;  // PRAGMA application_id
  std::int64_t tables = 0;       // anything in its schema
  // A shop log, or an empty database that is to become one.
  bool is_shop_log() const {
    // An empty new file reads as version 0 with 0 tables and is accepted. A database with one
    // table and version 0 passes when it carries the log's application id and is refused
    // otherwise.
    return application == shop_log_application_id || (version == 0 && tables == 0);
  }
};

// Reads the three values in one SELECT. Nothing comes back when the file cannot be read, for
// instance because it is locked or is no database, and the caller then describes the connection's
// error.
std::optional<FileHeader> file_header(sqlite3* db) {
  Statement statement(db,
                      "SELECT (SELECT user_version FROM pragma_user_version), (SELECT "
                      "application_id FROM pragma_application_id), (SELECT count(*) FROM "
                      "sqlite_schema)");
  if (!statement.prepared() || statement.step() != SQLITE_ROW) return std::nullopt;
  return FileHeader{statement.integer(0), statement.integer(1), statement.integer(2)};
}

// The columns a job's row is read with, in job_fields' order.
constexpr const char* job_columns =
    "id, started_at, finished_at, duration_ms, program, program_version, user, host, "
    "bench_radio, com_port, device, file_path, file_sha256_before, file_sha256_after, model, "
    "band, radio_id, backup_path, status, exit_code, message, retries, read_back, "
    "first_difference, differing_bytes, job_uid, image_sha256, drift";

// job_columns, each named as a column of the table known as `table` ("h.id, h.started_at, ...").
std::string job_columns_of(const std::string& table) {
  std::string columns = table + ".";
  // A space can only stand before a column's name here, so the prefix goes in after it: "id,
  // started_at" for the table "h" gives "h.id, h.started_at".
  for (const char* c = job_columns; *c != '\0'; ++c) {
    columns += *c;
    if (*c == ' ') columns += table + ".";
  }
  return columns;
}

// Builds a job from 28 columns in job_columns' order, the first of them at `at`. Queries that put
// columns of their own in front pass an offset, as list_radios() does with 6.
LoggedJob read_job(const Statement& row, int at = 0) {
  LoggedJob job;
  job.id = row.integer(at + 0);
  job.start.started_at = row.text(at + 1);
  job.start.program = row.text(at + 4);
  job.start.program_version = row.text(at + 5);
  job.start.user = row.text(at + 6);
  job.start.host = row.text(at + 7);
  job.start.bench_radio = row.optional_integer(at + 8);
  job.start.file_path = row.text(at + 11);
  job.start.file_sha256_before = row.optional_text(at + 12);
  // The uid belongs to the start of a job but was added to the table later, so it stands near the
  // end of the list.
  job.start.job_uid = row.text(at + 25);
  // finished_at decides whether the job has ended. When it is NULL, job.end stays empty and the
  // other columns of the end are not looked at.
  if (!row.is_null(at + 2)) {
    JobEnd end;
    end.finished_at = row.text(at + 2);
    end.duration_ms = row.integer(at + 3);
    end.com_port = row.optional_integer(at + 9);
    end.device = row.text(at + 10);
    end.file_sha256_after = row.optional_text(at + 13);
    end.model = row.text(at + 14);
    end.band = row.text(at + 15);
    end.radio_id = row.text(at + 16);
    end.backup_path = row.text(at + 17);
    end.status = row.text(at + 18);
    end.exit_code = static_cast<int>(row.integer(at + 19));
    end.message = row.text(at + 20);
    end.retries = row.integer(at + 21);
    end.read_back = row.text(at + 22);
    end.first_difference = row.optional_integer(at + 23);
    end.differing_bytes = row.optional_integer(at + 24);
    end.image_sha256 = row.text(at + 26);
    end.drift = row.text(at + 27);
    job.end = std::move(end);
  }
  return job;
}

// The WHERE clause of a filter, its values bound in order by bind_filter.
std::string filter_clause(const JobFilter& filter) {
  std::string clause;
  auto add = [&](const char* condition) {
    clause += clause.empty() ? " WHERE " : " AND ";
    clause += condition;
  };
  if (!filter.radio_id.empty()) add("upper(radio_id) = upper(?)");
  if (!filter.file_path.empty()) add("file_path = ?");
  // Times are compared as text. A shorter bound sorts before the longer times that begin with it,
  // so "2024-05-01" lets in "2024-05-01T00:00:00.000Z" and everything after it.
  if (!filter.since.empty()) add("started_at >= ?");
  // A bound names a day, a minute or a second: every start within it is before its end.
  if (!filter.until.empty()) add("substr(started_at, 1, length(?)) <= ?");
  // An unfinished job has no status to compare with, so this result is a test for NULL and binds
  // no value.
  if (filter.result == unfinished_result) {
    add("finished_at IS NULL");
  } else if (!filter.result.empty()) {
    add("finished_at IS NOT NULL AND status = ?");
  }
  if (!filter.program.empty()) add("program = ?");
  return clause;
}

// Binds from `index` on and leaves it at the next free parameter, which list_jobs() uses for its
// LIMIT.
void bind_filter(Statement& statement, const JobFilter& filter, int& index) {
  if (!filter.radio_id.empty()) statement.bind(index++, filter.radio_id);
  if (!filter.file_path.empty()) statement.bind(index++, filter.file_path);
  if (!filter.since.empty()) statement.bind(index++, filter.since);
  // The bound stands twice in its condition, once for its length and once for the comparison, so
  // it is bound twice.
  if (!filter.until.empty()) {
    statement.bind(index++, filter.until);
    statement.bind(index++, filter.until);
  }
  if (!filter.result.empty() && filter.result != unfinished_result) {
    statement.bind(index++, filter.result);
  }
  if (!filter.program.empty()) statement.bind(index++, filter.program);
}

// The number of the two digits at `at`; nothing when the text has no two digits there.
std::optional<unsigned> two_digits(const std::string& text, std::size_t at) {
  if (at + 2 > text.size()) return std::nullopt;
  // std::isdigit is defined for unsigned char values and EOF; a plain char from a UTF-8 text can
  // be negative.
  const unsigned char tens = static_cast<unsigned char>(text[at]);
  const unsigned char ones = static_cast<unsigned char>(text[at + 1]);
  if (std::isdigit(tens) == 0 || std::isdigit(ones) == 0) return std::nullopt;
  return static_cast<unsigned>((tens - '0') * 10 + (ones - '0'));
}

}  // namespace

// Makes the path absolute and takes out "." and ".." by its text alone, without following links:
// "/shop/in/../radio.bin" becomes "/shop/radio.bin". The file_path filter compares for equality,
// so different spellings of one path need a common form. An empty path stays empty, and one that
// cannot be made absolute comes back as given.
std::string job_file_path(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path_from_utf8(path), error);
  if (error) return path;
  return path_to_utf8(absolute.lexically_normal());
}

// The text has a fixed width and runs from the year down to milliseconds, so for four-digit years
// the order of the texts is the order of the times. The filters and the sorting by started_at
// depend on that.
std::string utc_time_text(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Rounding down, not towards zero, keeps the time of day from being negative before 1970: one
  // millisecond before the epoch gives 1969-12-31T23:59:59.999Z.
  const auto millis = floor<milliseconds>(time);
  const auto day = floor<days>(millis);
  const year_month_day date{day};
  const hh_mm_ss clock{millis - day};
  return format_text(
      "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
      static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
}

// Four random 32-bit numbers, each padded to 8 hex digits, so the text is always 32 characters
// long.
std::string new_job_uid() {
  std::random_device source;
  std::string uid;
  for (int i = 0; i < 4; ++i)
    append_format(uid, "%08x", static_cast<unsigned>(source()));
  return uid;
}

std::string job_result(const LoggedJob& job) {
  return job.end ? job.end->status : std::string(unfinished_result);
}

// The row as name and value pairs, in the order of job_columns. Empty text and missing values
// become std::monostate, so a reader cannot tell an empty text from an unknown one. The status of
// an unfinished job is given as unfinished_result, although its column is NULL.
std::vector<JobField> job_fields(const LoggedJob& job) {
  using Value = decltype(JobField::value);
  auto text = [](const std::string& s) -> Value {
    if (s.empty()) return std::monostate{};
    return s;
  };
  auto optional_text = [](const std::optional<std::string>& s) -> Value {
    if (!s) return std::monostate{};
    return *s;
  };
  auto optional_integer = [](const std::optional<std::int64_t>& n) -> Value {
    if (!n) return std::monostate{};
    return *n;
  };
  const JobStart& s = job.start;
  // Stands in for the end of an unfinished job, so the list below needs no second form. Its texts
  // are empty and turn into monostate by themselves.
  const JobEnd none;
  const JobEnd& e = job.end ? *job.end : none;
  const bool ended = job.end.has_value();
  // A number has no empty value: without this check the default numbers of `none` would look like
  // a measured duration or exit code.
  auto ended_integer = [&](std::int64_t n) -> Value {
    if (!ended) return std::monostate{};
    return n;
  };
  return {
      {"id", job.id},
      {"started_at", text(s.started_at)},
      {"finished_at", text(e.finished_at)},
      {"duration_ms", ended_integer(e.duration_ms)},
      {"program", text(s.program)},
      {"program_version", text(s.program_version)},
      {"user", text(s.user)},
      {"host", text(s.host)},
      {"bench_radio", optional_integer(s.bench_radio)},
      {"com_port", optional_integer(e.com_port)},
      {"device", text(e.device)},
      {"file_path", text(s.file_path)},
      {"file_sha256_before", optional_text(s.file_sha256_before)},
      {"file_sha256_after", optional_text(e.file_sha256_after)},
      {"model", text(e.model)},
      {"band", text(e.band)},
      {"radio_id", text(e.radio_id)},
      {"backup_path", text(e.backup_path)},
      {"status", job_result(job)},
      {"exit_code", ended_integer(e.exit_code)},
      {"message", text(e.message)},
      {"retries", ended_integer(e.retries)},
      {"read_back", text(e.read_back)},
      {"first_difference", optional_integer(e.first_difference)},
      {"differing_bytes", optional_integer(e.differing_bytes)},
      {"job_uid", text(s.job_uid)},
      {"image_sha256", text(e.image_sha256)},
      {"drift", text(e.drift)},
  };
}

// Checks a time given by a person and returns it in the form the log's times are compared in, cut
// to the precision given: "2024-05-01 08:30z" becomes "2024-05-01T08:30". Nothing is returned for
// a text of another shape or for a day or time that does not exist.
std::optional<std::string> log_time_bound(const std::string& input) {
  std::string text = input;
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.pop_back();
  // YYYY-MM-DD, then optionally T (or a space) HH:MM, then optionally :SS. Each shape says
  // which fields the text has: where they stand is only ever read for the shape it fits.
  struct Shape {
    const char* form;
    bool minutes;
    bool seconds;
  };
  static constexpr Shape shapes[] = {{"dddd-dd-dd", false, false},
                                     {"dddd-dd-ddTdd:dd", true, false},
                                     {"dddd-dd-ddTdd:dd:dd", true, true}};
  const Shape* fitted = nullptr;
  for (const Shape& shape : shapes) {
    const std::string form = shape.form;
    // The three forms are 10, 16 and 19 characters long, so the length alone leaves at most one to
    // compare, and the fixed positions read further down lie inside the text.
    if (form.size() != text.size()) continue;
    bool fits = true;
    for (std::size_t i = 0; i < form.size() && fits; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (form[i] == 'd') {
        fits = std::isdigit(c) != 0;
      } else if (form[i] == 'T') {
        fits = c == 'T' || c == 't' || c == ' ';
      } else {
        fits = c == static_cast<unsigned char>(form[i]);
      }
    }
    if (fits) {
      fitted = &shape;
      break;
    }
  }
  if (fitted == nullptr) return std::nullopt;
  // The year's own four digits: "1800" is 1800 (no leap year), "1600" is 1600 (one).
  const auto century = two_digits(text, 0);
  const auto year_in_century = two_digits(text, 2);
  const auto month = two_digits(text, 5);
  const auto day = two_digits(text, 8);
  if (!century || !year_in_century || !month || !day) return std::nullopt;
  const std::chrono::year_month_day date{
      std::chrono::year{static_cast<int>(*century * 100 + *year_in_century)},
      std::chrono::month{*month}, std::chrono::day{*day}};
  // The shape allows any digits; this refuses days the calendar lacks, such as 2024-02-30, or
  // 1900-02-29 in a year that was no leap year.
  if (!date.ok()) return std::nullopt;
  if (fitted->minutes) {
    // A space or a small t was accepted too, but stored times have a capital T, and the comparison
    // in the database is by characters.
    text[10] = 'T';
    const auto hour = two_digits(text, 11);
    const auto minute = two_digits(text, 14);
    if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
  }
  if (fitted->seconds) {
    const auto second = two_digits(text, 17);
    if (!second || *second > 59) return std::nullopt;
  }
  return text;
}

// The step at index n takes a log from version n to n + 1, and the number of steps is the newest
// version. A log runs only the steps it has not had, so a change to the table is a new step at the
// end; an edited old step would not reach logs already past it. Rows older than the uid column
// keep NULL there, which SQLite's unique index allows any number of times.
const std::vector<const char*>& shop_log_migrations() {
  static const std::vector<const char*> steps{
      // 0 -> 1: the jobs. A row is inserted when a job starts; finished_at and the columns
      // after it are written when it ends, all in one update.
      "CREATE TABLE jobs ("
      "  id INTEGER PRIMARY KEY,"
      "  started_at TEXT NOT NULL,"
      "  finished_at TEXT,"
      "  duration_ms INTEGER,"
      "  program TEXT NOT NULL,"
      "  program_version TEXT NOT NULL,"
      "  user TEXT,"
      "  host TEXT,"
      "  bench_radio INTEGER,"
      "  com_port INTEGER,"
      "  device TEXT,"
      "  file_path TEXT,"
      "  file_sha256_before TEXT,"
      "  file_sha256_after TEXT,"
      "  model TEXT,"
      "  band TEXT,"
      "  radio_id TEXT,"
      "  backup_path TEXT,"
      "  status TEXT,"
      "  exit_code INTEGER,"
      "  message TEXT,"
      "  retries INTEGER,"
      "  read_back TEXT,"
      "  first_difference INTEGER,"
      "  differing_bytes INTEGER"
      ");",
      // 1 -> 2: indexes for radiolog's commonest questions: by time, by radio, by file.
      "CREATE INDEX jobs_by_start ON jobs (started_at);"
      "CREATE INDEX jobs_by_radio ON jobs (radio_id);"
      "CREATE INDEX jobs_by_file ON jobs (file_path);",
      // 2 -> 3: the fleet. Each row's own id (a row spooled on a PC that could not reach the
      // shared log is sent once), what the radio holds after the job, and a radio that holds
      // something else than its last load; each radio's jobs in time order.
      "ALTER TABLE jobs ADD COLUMN job_uid TEXT;"
      "ALTER TABLE jobs ADD COLUMN image_sha256 TEXT;"
      "ALTER TABLE jobs ADD COLUMN drift TEXT;"
      "CREATE UNIQUE INDEX jobs_by_uid ON jobs (job_uid);"
      "CREATE INDEX jobs_by_radio_and_start ON jobs (radio_id, started_at);",
  };
  return steps;
}

void ShopLog::Closer::operator()(sqlite3* db) const {
  sqlite3_close_v2(db);
}

// Builds a command line that recovers the readable content into a second file, named like the log
// with ".recovered" added. It is only text for the message; nothing is run here.
std::string damaged_log_advice(const std::filesystem::path& path) {
  // Single quotes keep a shell from reading anything in the names.
  const auto quoted = [](const std::string& text) {
    std::string out = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's.db becomes 'it'\''s.db'.
    for (const char c : text)
      out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  const std::string name = path_to_utf8(path);
  return "sqlite3 " + quoted(name) + " \".recover\" | sqlite3 " + quoted(name + ".recovered") +
         " saves what it holds into a new log";
}

// Takes over a connection that open_with() has already checked. The wait state lives on the heap
// because SQLite's busy handler holds its address, which must not change when the ShopLog is
// moved.
ShopLog::ShopLog(std::filesystem::path path, std::unique_ptr<sqlite3, Closer> db,
                 std::unique_ptr<LogWaiting> waiting)
    : path_(std::move(path)), waiting_(std::move(waiting)), db_(std::move(db)) {}
ShopLog::ShopLog(ShopLog&&) noexcept = default;
ShopLog& ShopLog::operator=(ShopLog&&) noexcept = default;
ShopLog::~ShopLog() = default;

// Keeps the pointer, not a copy, so the token must outlive its use here or be replaced, with null
// for none. It takes effect at the next pause(), even within a wait that is going on.
void ShopLog::watch(const CancelToken* cancel) {
  waiting_->waits.cancel = cancel;
}

// Opens the log for writing and creates it if needed; its folders are created only with
// make_folders. A bare file name has no parent path, so the folder checks are skipped for it.
ShopLog::Opened ShopLog::open(const std::filesystem::path& path, bool make_folders,
                              LogWaits waits) {
  std::error_code error;
  const auto folder = path.parent_path();
  if (make_folders && !folder.empty()) {
    std::filesystem::create_directories(folder, error);
    if (error) {
      return {{LogStatus::cannot_open,
               log_name(path) + ": its folder cannot be made: " + error.message()},
              std::nullopt};
    }
  }
  // Said here because SQLite's own error for a missing folder is just that the file cannot be
  // opened.
  if (!folder.empty() && !std::filesystem::exists(folder, error)) {
    return {{LogStatus::cannot_open, log_name(path) + " cannot be made: its folder " +
                                         path_to_utf8(folder) + " does not exist"},
            std::nullopt};
  }
  if (make_folders && !std::filesystem::exists(path, error)) {
    // The user's own log is theirs alone, as their backup folder is. Made empty first with
    // that mode (SQLite gives its other files the mode of the log).
    if (std::FILE* made = open_file(path, "wbx"); made != nullptr) {
      std::fclose(made);
      std::filesystem::permissions(
          path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
          std::filesystem::perm_options::replace, error);
    }
  }
  return open_with(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, waits);
}

namespace {

// A file URI for SQLite: the absolute path with forward slashes ("file:/C:/shop/log" on
// Windows), every byte but the unreserved ones percent-encoded.
std::string file_uri(const std::filesystem::path& path) {
  std::error_code error;
  const std::u8string generic = std::filesystem::absolute(path, error).generic_u8string();
  const std::string name(generic.begin(), generic.end());
  std::string uri = name.empty() || name.front() != '/' ? "file:/" : "file:";
  // A question mark or # in a name would end the path part of the URI, and open_existing() adds
  // its own query after it. "a b?" becomes "a%20b%3F", and a drive's colon stays as it is.
  for (const unsigned char c : name) {
    if (std::isalnum(c) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~' ||
        c == ':') {
      uri += static_cast<char>(c);
    } else {
      uri += format_text("%%%02X", static_cast<unsigned>(c));
    }
  }
  return uri;
}

}  // namespace

// Opens a log without creating one. When it cannot be opened for writing, a second try reads the
// file alone, and the note tells the caller so. A file that is no shop log, or one of a newer
// schema, is not tried again: reading it another way would not change the answer.
ShopLog::Opened ShopLog::open_existing(const std::filesystem::path& path, LogWaits waits) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    return {{LogStatus::not_found, "there is no shop log at " + path_to_utf8(path)}, std::nullopt};
  }
  Opened opened = open_with(path, SQLITE_OPEN_READWRITE, waits);
  // A log this user may read but not write (the file or its folder): read as it stands on
  // the disk, without the files beside it that a reader in write-ahead mode would make.
  const bool refused = !opened.result.ok() && opened.result.status != LogStatus::not_a_log &&
                       opened.result.status != LogStatus::newer_schema;
  // SQLite may also succeed by opening a protected file for reading only, which the result does
  // not show, so the connection itself is asked.
  if (refused || (opened.log && sqlite3_db_readonly(opened.log->db_.get(), "main") == 1)) {
    // immutable=1 tells SQLite that the file will not change: it takes no locks and does not look
    // at the write-ahead log, so commits still waiting there are not seen.
    Opened as_it_stands = open_with(path_from_utf8(file_uri(path) + "?mode=ro&immutable=1"),
                                    SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, waits);
    if (as_it_stands.log) {
      // open_with() was given the URI; later messages should name the path the caller knows.
      as_it_stands.log->path_ = path;
      as_it_stands.note = log_name(path) +
                          " cannot be written by this user: it is read as it stands in its "
                          "file (a job being recorded now may not show)";
      return as_it_stands;
    }
    if (refused && as_it_stands.result.status != LogStatus::cannot_open) {
      // The second try tells the kind of failure better, but its message would name the URI, so
      // the first one's words are kept.
      as_it_stands.result.message = opened.result.message;
      return as_it_stands;
    }
  }
  return opened;
}

// The one way to a ShopLog. The checks that only read come first, so a file that is not ours, or
// is too new, is refused before anything in it is changed. With SQLITE_OPEN_URI, `path` holds a
// URI, and the steps that would write to the file are left out.
ShopLog::Opened ShopLog::open_with(const std::filesystem::path& path, int flags, LogWaits waits) {
  std::error_code error;
  const bool uri = (flags & SQLITE_OPEN_URI) != 0;
  // A FIFO or a device would block SQLite's open or take pages it cannot keep.
  if (!uri) {
    const auto status = std::filesystem::status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
      return {{LogStatus::cannot_open, log_name(path) + " is not a regular file"}, std::nullopt};
    }
  }
  auto waiting = std::make_unique<LogWaiting>(waits);
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(path_to_utf8(path).c_str(), &raw, flags, nullptr);
  // Owned before the result is looked at: SQLite usually hands out a connection even when opening
  // fails, and it holds the error text and must be closed.
  std::unique_ptr<sqlite3, Closer> db(raw);
  if (opened != SQLITE_OK) {
    return {failure(LogStatus::cannot_open, path, db.get(), "cannot be opened"), std::nullopt};
  }
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_handler(db.get(), &LogWaiting::on_busy, waiting.get());
  // One allowance of time for all of the opening: the header, the change of mode and the lock for
  // an update draw on it together.
  waiting->start();
  // What the file is, before anything in it is changed.
  const auto migrations = shop_log_migrations();
  const auto latest = static_cast<std::int64_t>(migrations.size());
  // One statement, so that the three come from one moment of the file, even while another
  // process brings the schema up to date.
  const auto header = file_header(db.get());
  if (!header) {
    return {failure(LogStatus::cannot_open, path, db.get(), "cannot be read", waiting.get()),
            std::nullopt};
  }
  auto version = std::optional(header->version);
  if (!header->is_shop_log()) {
    return {{LogStatus::not_a_log, log_name(path) + " is another program's database"},
            std::nullopt};
  }
  if (*version > latest) {
    return {{LogStatus::newer_schema, log_name(path) +
                                          " was written by a later version (schema version " +
                                          std::to_string(*version) + "; this one knows up to " +
                                          std::to_string(latest) + ") and is left alone"},
            std::nullopt};
  }

  // SQLite opens a file it may not write for reading only; a log to write to is refused then.
  if ((flags & SQLITE_OPEN_CREATE) != 0 && sqlite3_db_readonly(db.get(), "main") == 1) {
    return {{LogStatus::cannot_write, log_name(path) + " is read-only"}, std::nullopt};
  }

  // Write-ahead mode is kept in the file. Setting it needs the file to itself, and SQLite
  // does not wait for that: while another process has the file open, try again.
  if (!uri && !put_in_write_ahead_mode(db.get(), *waiting)) {
    return {failure(LogStatus::cannot_write, path, db.get(), "cannot be put in write-ahead mode",
                    waiting.get()),
            std::nullopt};
  }
  // Every commit on the disk before it returns: a pulled plug loses no row that was begun.
  if (!uri && !execute(db.get(), "PRAGMA synchronous=FULL")) {
    return {failure(LogStatus::cannot_open, path, db.get(), "cannot be set up"), {}};
  }

  // An older log cannot simply be read: the job queries name columns, such as drift, that the
  // later steps add.
  if (*version < latest && uri) {
    return {{LogStatus::cannot_read, log_name(path) + " is of an earlier version (schema version " +
                                         std::to_string(*version) +
                                         ") and cannot be brought up to date by this user"},
            std::nullopt};
  }
  if (*version < latest) {
    // Another process may be bringing it up to date too: look again inside the transaction.
    if (!execute(db.get(), "BEGIN IMMEDIATE")) {
      return {failure(LogStatus::cannot_write, path, db.get(), "cannot be updated", waiting.get()),
              {}};
    }
    // The result is an argument, so its message is built from the connection's error before
    // ROLLBACK replaces it.
    auto rollback = [&](LogResult result) -> Opened {
      execute(db.get(), "ROLLBACK");
      return {std::move(result), std::nullopt};
    };
    const auto again = file_header(db.get());
    if (!again) return rollback(failure(LogStatus::cannot_open, path, db.get(), "cannot be read"));
    if (!again->is_shop_log()) {
      return rollback({LogStatus::not_a_log, log_name(path) + " is another program's database"});
    }
    version = again->version;
    // A log at version 1 runs the steps at index 1 and 2 and becomes version 3. If another process
    // has finished them meanwhile, no step runs.
    for (auto step = *version; step < latest; ++step) {
      if (!execute(db.get(), migrations[static_cast<std::size_t>(step)])) {
        return rollback(failure(LogStatus::cannot_write, path, db.get(), "cannot be updated"));
      }
    }
    // Written in the same transaction as the steps, so the version in the file cannot disagree
    // with its tables: a failure or a crash undoes both.
    const std::string stamp = "PRAGMA application_id=" + std::to_string(shop_log_application_id) +
                              "; PRAGMA user_version=" + std::to_string(latest);
    if (!execute(db.get(), stamp.c_str()) || !execute(db.get(), "COMMIT")) {
      return rollback(failure(LogStatus::cannot_write, path, db.get(), "cannot be updated"));
    }
  }
  return {{}, ShopLog(path, std::move(db), std::move(waiting))};
}

// Runs `write` between BEGIN IMMEDIATE and COMMIT and tries the whole again while the log is busy.
// `write` may therefore run more than once and must do the same each time; what a failed try wrote
// is rolled back. All tries share the time counted from the start() here.
LogResult ShopLog::write_transaction(const char* doing, const std::function<LogResult()>& write) {
  waiting_->start();
  for (;;) {
    LogResult result;
    int code = SQLITE_OK;
    if (!execute(db_.get(), "BEGIN IMMEDIATE")) {
      result = failure(LogStatus::cannot_write, path_, db_.get(), doing, waiting_.get());
      code = sqlite3_extended_errcode(db_.get());
    } else {
      result = write();
      if (result.ok() && !execute(db_.get(), "COMMIT")) {
        result = failure(LogStatus::cannot_write, path_, db_.get(), doing, waiting_.get());
      }
      // Read before the ROLLBACK, which would put its own outcome in place of the error that
      // decides about another try.
      code = sqlite3_extended_errcode(db_.get());
      // Autocommit is off while a transaction is open. After a commit, or an error on which SQLite
      // rolled back by itself, there is nothing left to undo.
      if (sqlite3_get_autocommit(db_.get()) == 0) execute(db_.get(), "ROLLBACK");
    }
    if (result.ok()) return result;
    // SQLite answers some busy states at once, without asking the handler: wait here too.
    if (!is_busy(code) || result.status == LogStatus::interrupted || !waiting_->pause()) {
      // The token may have been cancelled in the pause() just made, after `result` was built, so
      // the result is replaced to say so.
      if (is_busy(code) && waiting_->cancelled) {
        return {LogStatus::interrupted,
                log_name(path_) + " " + doing +
                    ": the wait for another program that is writing it was stopped"};
      }
      return result;
    }
  }
}

// Inserts the row with what is known at the start; the columns of the end stay NULL, which makes
// the job unfinished if the program dies. `id` can be relied on only when the result is ok, as it
// is set before the commit. A job_uid that is already in the log breaks the unique index and comes
// back as cannot_write.
LogResult ShopLog::begin_job(const JobStart& start, std::int64_t& id) {
  return write_transaction("cannot be written", [&]() -> LogResult {
    Statement insert(db_.get(),
                     "INSERT INTO jobs (started_at, program, program_version, user, host, "
                     "bench_radio, file_path, file_sha256_before, job_uid) VALUES (?, ?, ?, ?, "
                     "?, ?, ?, ?, ?)");
    if (!insert.prepared())
      return failure(LogStatus::cannot_write, path_, db_.get(), "cannot be written");
    insert.bind(1, start.started_at);
    insert.bind(2, start.program);
    insert.bind(3, start.program_version);
    insert.bind_text_or_null(4, start.user);
    insert.bind_text_or_null(5, start.host);
    insert.bind(6, start.bench_radio);
    insert.bind_text_or_null(7, start.file_path);
    insert.bind(8, start.file_sha256_before);
    insert.bind(9, start.job_uid.empty() ? new_job_uid() : start.job_uid);
    if (insert.step() != SQLITE_DONE) {
      return failure(LogStatus::cannot_write, path_, db_.get(), "cannot be written",
                     waiting_.get());
    }
    id = sqlite3_last_insert_rowid(db_.get());
    return {};
  });
}

// Writes all columns of the end in one UPDATE, so a reader sees the job either unfinished or
// complete. The row is found by its id alone, so finishing a job again replaces its earlier end.
LogResult ShopLog::finish_job(std::int64_t id, const JobEnd& end) {
  return write_transaction("cannot be written", [&]() -> LogResult {
    Statement update(db_.get(),
                     "UPDATE jobs SET finished_at = ?, duration_ms = ?, com_port = ?, device = ?, "
                     "file_sha256_after = ?, model = ?, band = ?, radio_id = ?, backup_path = ?, "
                     "status = ?, exit_code = ?, message = ?, retries = ?, read_back = ?, "
                     "first_difference = ?, differing_bytes = ?, image_sha256 = ?, drift = ? "
                     "WHERE id = ?");
    if (!update.prepared())
      return failure(LogStatus::cannot_write, path_, db_.get(), "cannot be written");
    // Not turned into NULL when empty, since NULL in this column is what makes a job unfinished.
    update.bind(1, end.finished_at);
    update.bind(2, end.duration_ms);
    update.bind(3, end.com_port);
    update.bind_text_or_null(4, end.device);
    update.bind(5, end.file_sha256_after);
    update.bind_text_or_null(6, end.model);
    update.bind_text_or_null(7, end.band);
    update.bind_text_or_null(8, end.radio_id);
    update.bind_text_or_null(9, end.backup_path);
    update.bind(10, end.status);
    update.bind(11, std::int64_t{end.exit_code});
    update.bind_text_or_null(12, end.message);
    update.bind(13, end.retries);
    update.bind_text_or_null(14, end.read_back);
    update.bind(15, end.first_difference);
    update.bind(16, end.differing_bytes);
    update.bind_text_or_null(17, end.image_sha256);
    update.bind_text_or_null(18, end.drift);
    update.bind(19, id);
    if (update.step() != SQLITE_DONE) {
      return failure(LogStatus::cannot_write, path_, db_.get(), "cannot be written",
                     waiting_.get());
    }
    // An UPDATE that matches no row still ends with SQLITE_DONE; the count of changed rows is what
    // shows that the id is unknown.
    if (sqlite3_changes(db_.get()) != 1) {
      return {LogStatus::cannot_write,
              log_name(path_) + " has no job " + std::to_string(id) + " to complete"};
    }
    return {};
  });
}

LogResult ShopLog::quick_check() {
  waiting_->start();
  // The 1 stops the check at the first problem, which is enough for the message. A sound file
  // gives one row saying "ok"; any other row is the description of the problem.
  Statement check(db_.get(), "PRAGMA quick_check(1)");
  if (!check.prepared()) {
    return failure(LogStatus::cannot_read, path_, db_.get(), "cannot be checked", waiting_.get());
  }
  const int code = check.step();
  if (code == SQLITE_ROW && check.text(0) == "ok") return {};
  if (code == SQLITE_ROW) {
    return {LogStatus::damaged,
            log_name(path_) + " is damaged (" + check.text(0) + "); " + damaged_log_advice(path_)};
  }
  return failure(LogStatus::cannot_read, path_, db_.get(), "cannot be checked", waiting_.get());
}

// Deleting an id that is not in the log is no failure: the statement changes no row and the result
// is ok.
LogResult ShopLog::remove_job(std::int64_t id) {
  Statement remove(db_.get(), "DELETE FROM jobs WHERE id = ?");
  if (!remove.prepared())
    return failure(LogStatus::cannot_write, path_, db_.get(), "cannot be written");
  remove.bind(1, id);
  if (remove.step() != SQLITE_DONE) {
    return failure(LogStatus::cannot_write, path_, db_.get(), "cannot be written");
  }
  return {};
}

// Newest first, with the higher id first among equal start times. On damage the result is not ok,
// yet `jobs` holds what could still be read, so a caller can show both. After another error it may
// hold the rows read before it.
LogResult ShopLog::list_jobs(const JobFilter& filter, std::vector<LoggedJob>& jobs) {
  jobs.clear();
  waiting_->start();
  std::string sql = std::string("SELECT ") + job_columns + " FROM jobs" + filter_clause(filter) +
                    " ORDER BY started_at DESC, id DESC";
  if (filter.limit) sql += " LIMIT ?";
  Statement select(db_.get(), sql.c_str());
  if (!select.prepared())
    return failure(LogStatus::cannot_read, path_, db_.get(), "cannot be read", waiting_.get());
  int index = 1;
  bind_filter(select, filter, index);
  if (filter.limit) select.bind(index++, *filter.limit);
  int code = SQLITE_ROW;
  while ((code = select.step()) == SQLITE_ROW)
    jobs.push_back(read_job(select));
  if (code != SQLITE_DONE) {
    const LogResult why =
        failure(LogStatus::cannot_read, path_, db_.get(), "cannot be read", waiting_.get());
    if (why.status == LogStatus::damaged) return list_damaged(filter, jobs, why);
    return why;
  }
  return {};
}

LogResult ShopLog::list_radios(std::vector<RadioSummary>& radios) {
  radios.clear();
  // The first six columns are the summary's own and the job's 28 follow, which is why read_job()
  // starts at 6. Column 5 is NULL for a radio without a job to show in `holds`.
  const std::string sql = radios_query(job_columns_of("h"), "p.last_seen");
  Statement select(db_.get(), sql.c_str());
  if (!select.prepared())
    return failure(LogStatus::cannot_read, path_, db_.get(), "cannot be read");
  int code = SQLITE_ROW;
  while ((code = select.step()) == SQLITE_ROW) {
    RadioSummary radio;
    radio.radio_id = select.text(0);
    radio.last_seen = select.text(1);
    radio.jobs = select.integer(2);
    radio.model = select.text(3);
    radio.band = select.text(4);
    if (!select.is_null(5)) radio.holds = read_job(select, 6);
    radios.push_back(std::move(radio));
  }
  if (code != SQLITE_DONE)
    return failure(LogStatus::cannot_read, path_, db_.get(), "cannot be read");
  return {};
}

// Fills `jobs` with what a damaged table still gives and returns the error it was called with, so
// the caller learns of the damage.
LogResult ShopLog::list_damaged(const JobFilter& filter, std::vector<LoggedJob>& jobs,
                                const LogResult& why) {
  // The table's own pages, without its indexes, from each end up to the damage.
  std::map<std::int64_t, LoggedJob> readable;
  // Each pass stops at the first page it cannot read. With ten jobs and damage around 5 and 6, the
  // first gives 1 to 4 and the second 10 to 7. If only an index is damaged, both passes read all
  // the rows.
  for (const char* order : {" ORDER BY id", " ORDER BY id DESC"}) {
    const std::string sql = std::string("SELECT ") + job_columns + " FROM jobs NOT INDEXED" +
                            filter_clause(filter) + order;
    Statement select(db_.get(), sql.c_str());
    if (!select.prepared()) continue;
    int index = 1;
    bind_filter(select, filter, index);
    while (select.step() == SQLITE_ROW) {
      LoggedJob job = read_job(select);
      // emplace keeps the job already there, so one found from both ends is listed once.
      readable.emplace(job.id, std::move(job));
    }
  }
  jobs.clear();
  for (auto& [id, job] : readable)
    jobs.push_back(std::move(job));
  std::sort(jobs.begin(), jobs.end(), [](const LoggedJob& a, const LoggedJob& b) {
    if (a.start.started_at != b.start.started_at) return a.start.started_at > b.start.started_at;
    return a.id > b.id;
  });
  // The limit is applied after sorting, not in the SQL: the passes run in id order, and a limit
  // there could drop the jobs that started last.
  if (filter.limit && jobs.size() > static_cast<std::size_t>(*filter.limit)) {
    jobs.resize(static_cast<std::size_t>(*filter.limit));
  }
  return why;
}

// An unknown id is not an error: the result is ok and `job` is empty, so callers must look at
// both.
LogResult ShopLog::find_job(std::int64_t id, std::optional<LoggedJob>& job) {
  job.reset();
  const std::string sql = std::string("SELECT ") + job_columns + " FROM jobs WHERE id = ?";
  Statement select(db_.get(), sql.c_str());
  if (!select.prepared())
    return failure(LogStatus::cannot_read, path_, db_.get(), "cannot be read");
  select.bind(1, id);
  const int code = select.step();
  if (code == SQLITE_ROW) {
    job = read_job(select);
  } else if (code != SQLITE_DONE) {
    return failure(LogStatus::cannot_read, path_, db_.get(), "cannot be read");
  }
  return {};
}

LogResult ShopLog::count_by_day(const JobFilter& filter, std::vector<DayCount>& counts) {
  counts.clear();
  // The day is the first ten characters of started_at. Unfinished jobs have no status, so they are
  // counted under unfinished_result, which goes into the SQL as a quoted constant and so must not
  // contain a quote. Newest day first, then the larger count, then the result by name. The
  // filter's limit is not applied.
  const std::string sql =
      std::string("SELECT substr(started_at, 1, 10), CASE WHEN finished_at IS NULL THEN '") +
      unfinished_result + "' ELSE status END, count(*) FROM jobs" + filter_clause(filter) +
      " GROUP BY 1, 2 ORDER BY 1 DESC, 3 DESC, 2";
  Statement select(db_.get(), sql.c_str());
  if (!select.prepared())
    return failure(LogStatus::cannot_read, path_, db_.get(), "cannot be read");
  int index = 1;
  bind_filter(select, filter, index);
  int code = SQLITE_ROW;
  while ((code = select.step()) == SQLITE_ROW)
    counts.push_back({select.text(0), select.text(1), select.integer(2)});
  if (code != SQLITE_DONE)
    return failure(LogStatus::cannot_read, path_, db_.get(), "cannot be read");
  return {};
}

}  // namespace radioprog
