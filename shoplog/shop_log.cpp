#include "shoplog/shop_log.hpp"

#include <sqlite3.h>

#include <cctype>
#include <system_error>
#include <thread>

#include "system/program_platform.hpp"
#include "system/text_format.hpp"

namespace radioprog {

namespace {

std::string log_name(const std::filesystem::path& path) {
  return "the shop log " + path_to_utf8(path);
}

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    code_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(statement_); }

  bool prepared() const { return code_ == SQLITE_OK; }

  void bind(int index, const std::string& text) {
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
  std::optional<std::int64_t> optional_integer(int column) const {
    if (is_null(column)) return std::nullopt;
    return integer(column);
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
  int code_ = SQLITE_OK;
};

LogResult failure(LogStatus status, const std::filesystem::path& path, sqlite3* db,
                  const std::string& doing) {
  const int code = db != nullptr ? sqlite3_extended_errcode(db) : SQLITE_ERROR;
  if ((code & 0xFF) == SQLITE_NOTADB) {
    return {LogStatus::not_a_log, log_name(path) + " is not an SQLite database"};
  }
  return {status, log_name(path) + " " + doing + ": " +
                      (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code))};
}

// Runs SQL that returns no rows.
bool execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::optional<std::string> pragma_text(sqlite3* db, const char* sql) {
  Statement statement(db, sql);
  if (!statement.prepared() || statement.step() != SQLITE_ROW) return std::nullopt;
  return statement.text(0);
}

bool put_in_write_ahead_mode(sqlite3* db) {
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_timeout_ms);
  for (;;) {
    const auto mode = pragma_text(db, "PRAGMA journal_mode");
    if (mode && *mode == "wal") return true;
    const auto set = pragma_text(db, "PRAGMA journal_mode=WAL");
    if (set && *set == "wal") return true;
    // Refused with a busy error, or (as SQLite also answers then) with the mode unchanged.
    const int code = sqlite3_errcode(db) & 0xFF;
    const bool busy = set || code == SQLITE_BUSY || code == SQLITE_LOCKED;
    if (!busy || std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// What a database file says of itself.
struct FileHeader {
  std::int64_t version = 0;      // PRAGMA user_version
  std::int64_t application = 0;  // PRAGMA application_id
  std::int64_t tables = 0;       // anything in its schema
  // A shop log, or an empty database that is to become one.
  bool is_shop_log() const {
    return application == shop_log_application_id || (version == 0 && tables == 0);
  }
};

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
    "first_difference, differing_bytes, bench_run";

LoggedJob read_job(const Statement& row) {
  LoggedJob job;
  job.id = row.integer(0);
  job.start.started_at = row.text(1);
  job.start.program = row.text(4);
  job.start.program_version = row.text(5);
  job.start.user = row.text(6);
  job.start.host = row.text(7);
  job.start.bench_radio = row.optional_integer(8);
  job.start.file_path = row.text(11);
  job.start.file_sha256_before = row.optional_text(12);
  job.start.bench_run = row.text(25);
  if (!row.is_null(2)) {
    JobEnd end;
    end.finished_at = row.text(2);
    end.duration_ms = row.integer(3);
    end.com_port = row.optional_integer(9);
    end.device = row.text(10);
    end.file_sha256_after = row.optional_text(13);
    end.model = row.text(14);
    end.band = row.text(15);
    end.radio_id = row.text(16);
    end.backup_path = row.text(17);
    end.status = row.text(18);
    end.exit_code = static_cast<int>(row.integer(19));
    end.message = row.text(20);
    end.retries = row.integer(21);
    end.read_back = row.text(22);
    end.first_difference = row.optional_integer(23);
    end.differing_bytes = row.optional_integer(24);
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
  if (!filter.since.empty()) add("started_at >= ?");
  // A bound names a day, a minute or a second: every start within it is before its end.
  if (!filter.until.empty()) add("substr(started_at, 1, length(?)) <= ?");
  if (filter.result == unfinished_result) {
    add("finished_at IS NULL");
  } else if (!filter.result.empty()) {
    add("finished_at IS NOT NULL AND status = ?");
  }
  if (!filter.program.empty()) add("program = ?");
  if (!filter.bench_run.empty()) add("bench_run = ?");
  return clause;
}

void bind_filter(Statement& statement, const JobFilter& filter, int& index) {
  if (!filter.radio_id.empty()) statement.bind(index++, filter.radio_id);
  if (!filter.file_path.empty()) statement.bind(index++, filter.file_path);
  if (!filter.since.empty()) statement.bind(index++, filter.since);
  if (!filter.until.empty()) {
    statement.bind(index++, filter.until);
    statement.bind(index++, filter.until);
  }
  if (!filter.result.empty() && filter.result != unfinished_result) {
    statement.bind(index++, filter.result);
  }
  if (!filter.program.empty()) statement.bind(index++, filter.program);
  if (!filter.bench_run.empty()) statement.bind(index++, filter.bench_run);
}

int two_digits(const std::string& text, std::size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

}  // namespace

std::string job_file_path(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path_from_utf8(path), error);
  if (error) return path;
  return path_to_utf8(absolute.lexically_normal());
}

std::string utc_time_text(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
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

std::string job_result(const LoggedJob& job) {
  return job.end ? job.end->status : std::string(unfinished_result);
}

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
  const JobEnd none;
  const JobEnd& e = job.end ? *job.end : none;
  const bool ended = job.end.has_value();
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
      {"bench_run", text(s.bench_run)},
  };
}

std::optional<std::string> log_time_bound(const std::string& input) {
  std::string text = input;
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.pop_back();
  // YYYY-MM-DD, then optionally T (or a space) HH:MM, then optionally :SS.
  static constexpr const char* shapes[] = {"dddd-dd-dd", "dddd-dd-ddTdd:dd", "dddd-dd-ddTdd:dd:dd"};
  bool fits = false;
  for (const std::string shape : shapes) {
    if (shape.size() != text.size()) continue;
    fits = true;
    for (std::size_t i = 0; i < shape.size() && fits; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (shape[i] == 'd') {
        fits = std::isdigit(c) != 0;
      } else if (shape[i] == 'T') {
        fits = c == 'T' || c == 't' || c == ' ';
        text[i] = 'T';
      } else {
        fits = c == static_cast<unsigned char>(shape[i]);
      }
    }
    if (fits) break;
  }
  if (!fits) return std::nullopt;
  const int year = std::stoi(text.substr(0, 4));
  const std::chrono::year_month_day date{
      std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(two_digits(text, 5))},
      std::chrono::day{static_cast<unsigned>(two_digits(text, 8))}};
  if (!date.ok()) return std::nullopt;
  if (text.size() > 10 && (two_digits(text, 11) > 23 || two_digits(text, 14) > 59)) {
    return std::nullopt;
  }
  if (text.size() > 16 && two_digits(text, 17) > 59) return std::nullopt;
  return text;
}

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
      // 2 -> 3: the bench run a radio's job belongs to, so that two runs' radios are told apart.
      "ALTER TABLE jobs ADD COLUMN bench_run TEXT;"
      "CREATE INDEX jobs_by_bench_run ON jobs (bench_run);",
  };
  return steps;
}

void ShopLog::Closer::operator()(sqlite3* db) const {
  sqlite3_close_v2(db);
}

ShopLog::~ShopLog() = default;

ShopLog::Opened ShopLog::open(const std::filesystem::path& path, bool make_folders) {
  std::error_code error;
  if (make_folders && path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
      return {{LogStatus::cannot_open,
               log_name(path) + ": its folder cannot be made: " + error.message()},
              std::nullopt};
    }
  }
  return open_with(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

ShopLog::Opened ShopLog::open_existing(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    return {{LogStatus::not_found, "there is no shop log at " + path_to_utf8(path)}, std::nullopt};
  }
  return open_with(path, SQLITE_OPEN_READWRITE);
}

ShopLog::Opened ShopLog::open_with(const std::filesystem::path& path, int flags) {
  std::error_code error;
  // A FIFO or a device would block SQLite's open or take pages it cannot keep.
  const auto status = std::filesystem::status(path, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    return {{LogStatus::cannot_open, log_name(path) + " is not a regular file"}, std::nullopt};
  }
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(path_to_utf8(path).c_str(), &raw, flags, nullptr);
  std::unique_ptr<sqlite3, Closer> db(raw);
  if (opened != SQLITE_OK) {
    return {failure(LogStatus::cannot_open, path, db.get(), "cannot be opened"), std::nullopt};
  }
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), busy_timeout_ms);

  // What the file is, before anything in it is changed.
  const auto migrations = shop_log_migrations();
  const auto latest = static_cast<std::int64_t>(migrations.size());
  // One statement, so that the three come from one moment of the file, even while another
  // process brings the schema up to date.
  const auto header = file_header(db.get());
  if (!header) {
    return {failure(LogStatus::cannot_open, path, db.get(), "cannot be read"), std::nullopt};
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
  if (!put_in_write_ahead_mode(db.get())) {
    return {failure(LogStatus::cannot_write, path, db.get(), "cannot be put in write-ahead mode"),
            std::nullopt};
  }
  // Every commit on the disk before it returns: a pulled plug loses no row that was begun.
  if (!execute(db.get(), "PRAGMA synchronous=FULL")) {
    return {failure(LogStatus::cannot_open, path, db.get(), "cannot be set up"), {}};
  }

  if (*version < latest) {
    // Another process may be bringing it up to date too: look again inside the transaction.
    if (!execute(db.get(), "BEGIN IMMEDIATE")) {
      return {failure(LogStatus::cannot_write, path, db.get(), "cannot be updated"), {}};
    }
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
    for (auto step = *version; step < latest; ++step) {
      if (!execute(db.get(), migrations[static_cast<std::size_t>(step)])) {
        return rollback(failure(LogStatus::cannot_write, path, db.get(), "cannot be updated"));
      }
    }
    const std::string stamp = "PRAGMA application_id=" + std::to_string(shop_log_application_id) +
                              "; PRAGMA user_version=" + std::to_string(latest);
    if (!execute(db.get(), stamp.c_str()) || !execute(db.get(), "COMMIT")) {
      return rollback(failure(LogStatus::cannot_write, path, db.get(), "cannot be updated"));
    }
  }
  return {{}, ShopLog(path, std::move(db))};
}

LogResult ShopLog::begin_job(const JobStart& start, std::int64_t& id) {
  Statement insert(db_.get(),
                   "INSERT INTO jobs (started_at, program, program_version, user, host, "
                   "bench_radio, file_path, file_sha256_before, bench_run) VALUES (?, ?, ?, ?, ?, "
                   "?, ?, ?, ?)");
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
  insert.bind_text_or_null(9, start.bench_run);
  if (insert.step() != SQLITE_DONE) {
    return failure(LogStatus::cannot_write, path_, db_.get(), "cannot be written");
  }
  id = sqlite3_last_insert_rowid(db_.get());
  return {};
}

LogResult ShopLog::finish_job(std::int64_t id, const JobEnd& end) {
  Statement update(db_.get(),
                   "UPDATE jobs SET finished_at = ?, duration_ms = ?, com_port = ?, device = ?, "
                   "file_sha256_after = ?, model = ?, band = ?, radio_id = ?, backup_path = ?, "
                   "status = ?, exit_code = ?, message = ?, retries = ?, read_back = ?, "
                   "first_difference = ?, differing_bytes = ? WHERE id = ?");
  if (!update.prepared())
    return failure(LogStatus::cannot_write, path_, db_.get(), "cannot be written");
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
  update.bind(17, id);
  if (update.step() != SQLITE_DONE) {
    return failure(LogStatus::cannot_write, path_, db_.get(), "cannot be written");
  }
  if (sqlite3_changes(db_.get()) != 1) {
    return {LogStatus::cannot_write,
            log_name(path_) + " has no job " + std::to_string(id) + " to complete"};
  }
  return {};
}

LogResult ShopLog::list_jobs(const JobFilter& filter, std::vector<LoggedJob>& jobs) {
  jobs.clear();
  std::string sql = std::string("SELECT ") + job_columns + " FROM jobs" + filter_clause(filter) +
                    " ORDER BY started_at DESC, id DESC";
  if (filter.limit) sql += " LIMIT ?";
  Statement select(db_.get(), sql.c_str());
  if (!select.prepared())
    return failure(LogStatus::cannot_read, path_, db_.get(), "cannot be read");
  int index = 1;
  bind_filter(select, filter, index);
  if (filter.limit) select.bind(index++, *filter.limit);
  int code = SQLITE_ROW;
  while ((code = select.step()) == SQLITE_ROW)
    jobs.push_back(read_job(select));
  if (code != SQLITE_DONE)
    return failure(LogStatus::cannot_read, path_, db_.get(), "cannot be read");
  return {};
}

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
