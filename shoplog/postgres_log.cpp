/*
 * Keeps the jobs of a shop log as rows of a PostgreSQL table, through libpq. PostgresLog::open
 * turns a setting into a connection string, connects, and applies the missing schema steps in one
 * transaction; a log object is handed out only once that has committed. The other operations each
 * run one statement on that connection through Query, which owns the result, and report failure as
 * a LogResult that joins the log's name with libpq's error text. Reading relies on job_columns and
 * read_job agreeing on column positions. Values from jobs and filters travel as bound parameters,
 * not as SQL text.
 */
#include "shoplog/postgres_log.hpp"

#include <libpq-fe.h>

#include <charconv>

#include "shoplog/fleet.hpp"

namespace radioprog {

namespace {

constexpr const char* uri_prefixes[] = {"postgresql://", "postgres://"};
constexpr const char* keyword_prefix = "postgresql:";

// The connection string libpq is given: a URI as it is, "postgresql:KEY=VALUE ..." without
// its prefix.
std::string connection_string(const std::string& setting) {
  for (const char* prefix : uri_prefixes) {
    if (setting.rfind(prefix, 0) == 0) return setting;
  }
  // "postgresql:service=shop" becomes "service=shop"; the prefix is this program's own and libpq
  // would not parse it.
  if (setting.rfind(keyword_prefix, 0) == 0)
    return setting.substr(std::string(keyword_prefix).size());
  return setting;
}

// "the shop log on db.shop:5432, database radioprog": what the setting names, from libpq's own
// reading of it, without its password.
std::string log_name(const std::string& connection) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
  // A string libpq cannot parse gets a general name. The error text is the caller's to release,
  // with PQfreemem.
  if (options == nullptr) {
    PQfreemem(error);
    return "the shop log in PostgreSQL";
  }
  std::string host, port, database, service;
  for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    // The array lists every option libpq knows; those the string does not give have a null value,
    // which must not reach std::string.
    if (option->val == nullptr) continue;
    const std::string keyword = option->keyword;
    // A host name wins over hostaddr: the address is taken only while no host is known, and a host
    // name found later replaces it.
    if (keyword == "host" || (keyword == "hostaddr" && host.empty())) host = option->val;
    if (keyword == "port") port = option->val;
    if (keyword == "dbname") database = option->val;
    if (keyword == "service") service = option->val;
  }
  // The values were copied into strings above, so the array can go before the name is built.
  PQconninfoFree(options);
  std::string name = "the shop log on ";
  // A service without a host is named by itself, and a port is then left out: "service=shop" gives
  // "the shop log on service shop". With neither host nor service, "dbname=radioprog" gives "the
  // shop log on the local server, database radioprog".
  if (!service.empty() && host.empty()) {
    name += "service " + service;
  } else {
    name += host.empty() ? std::string("the local server") : host;
    if (!port.empty()) name += ":" + port;
  }
  if (!database.empty()) name += ", database " + database;
  return name;
}

// libpq's message, on one line.
std::string server_message(pg_conn* connection) {
  // libpq returns a null connection only when it cannot allocate one, so there is no message to
  // ask for.
  std::string text = connection != nullptr ? PQerrorMessage(connection) : "out of memory";
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  // libpq ends its messages with a newline, which the loop above has made a space.
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

// One statement, run by the constructor, and its result, released by the destructor. Nothing is
// thrown when the statement fails: callers check ok() before they read rows, and take the error
// text from the connection, which is only borrowed here.
class Query {
 public:
  Query(pg_conn* connection, const std::string& sql,
        const std::vector<std::optional<std::string>>& values) {
    // PQexecParams accepts a single statement only, so SQL with several must come without values.
    if (values.empty()) {
      // No values: the SQL may be several statements (a migration step).
      result_ = PQexec(connection, sql.c_str());
      return;
    }
    // The pointers borrow the strings in `values`, which live until the call returns. A null
    // pointer sends SQL NULL, while an empty string is sent as an empty string.
    std::vector<const char*> pointers;
    pointers.reserve(values.size());
    for (const auto& value : values)
      pointers.push_back(value ? value->c_str() : nullptr);
    // No parameter types are given, so the server infers them from the SQL; parameters and results
    // are both in text format (the last 0). That is why numbers are sent as decimal text and
    // parsed again in integer().
    result_ = PQexecParams(connection, sql.c_str(), static_cast<int>(pointers.size()), nullptr,
                           pointers.data(), nullptr, nullptr, 0);
  }
  // A copy would clear the same PGresult twice.
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  ~Query() { PQclear(result_); }

  // A SELECT or RETURNING that succeeds gives TUPLES_OK even with no rows, other commands
  // COMMAND_OK. A null result, as when memory runs out, has the status of a fatal error, so it is
  // not ok.
  bool ok() const {
    const auto status = PQresultStatus(result_);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }
  int rows() const { return PQntuples(result_); }
  bool is_null(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }
  // NULL reads as an empty string, the reverse of text_or_null; use optional_text where the two
  // must differ.
  std::string text(int row, int column) const {
    if (is_null(row, column)) return {};
    return std::string(PQgetvalue(result_, row, column),
                       static_cast<std::size_t>(PQgetlength(result_, row, column)));
  }
  std::optional<std::string> optional_text(int row, int column) const {
    if (is_null(row, column)) return std::nullopt;
    return text(row, column);
  }
  // NULL, or text that is no number, gives 0, since from_chars leaves `number` as it was on
  // failure. Use optional_integer where NULL must stay distinct from 0.
  std::int64_t integer(int row, int column) const {
    const std::string value = text(row, column);
    std::int64_t number = 0;
    std::from_chars(value.data(), value.data() + value.size(), number);
    return number;
  }
  std::optional<std::int64_t> optional_integer(int row, int column) const {
    if (is_null(row, column)) return std::nullopt;
    return integer(row, column);
  }
  // The row count as libpq gives it, in decimal text, hence the comparison with "1" in finish_job.
  std::string affected() const { return PQcmdTuples(result_); }

 private:
  PGresult* result_ = nullptr;
};

using Values = std::vector<std::optional<std::string>>;

// Stores an empty text as NULL, so that a column nobody filled in holds no value; Query::text
// turns it back into an empty string.
std::optional<std::string> text_or_null(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}
// Returns an optional so that it fits a Values list directly. An int such as exit_code picks this
// overload too.
std::optional<std::string> number(std::int64_t value) {
  return std::to_string(value);
}
std::optional<std::string> number(const std::optional<std::int64_t>& value) {
  if (!value) return std::nullopt;
  return std::to_string(*value);
}

// A time as the SQLite log keeps it, from a timestamptz column.
std::string time_text(const char* column) {
  // AT TIME ZONE makes the text UTC whatever the session's zone. The fields have a fixed width
  // with the largest first, so text order is time order and the first 10 characters are the day;
  // filter_clause and count_by_day both rely on this.
  return std::string("to_char(") + column +
         " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')";
}

// The columns a job's row is read with, in job_fields' order, of the table known as `table`.
std::string job_columns(const std::string& table = "") {
  const std::string t = table.empty() ? "" : table + ".";
  std::string columns = t + "id, " + time_text((t + "started_at").c_str()) + ", " +
                        time_text((t + "finished_at").c_str());
  // The order is a contract with read_job: id and the two times are columns 0 to 2, duration_ms is
  // 3 and drift is 27. A column inserted in the middle shifts every index after it. "user" keeps
  // its quotes because it is a reserved word in PostgreSQL.
  for (const char* column : {"duration_ms",
                             "program",
                             "program_version",
                             "\"user\"",
                             "host",
                             "bench_radio",
                             "com_port",
                             "device",
                             "file_path",
                             "file_sha256_before",
                             "file_sha256_after",
                             "model",
                             "band",
                             "radio_id",
                             "backup_path",
                             "status",
                             "exit_code",
                             "message",
                             "retries",
                             "read_back",
                             "first_difference",
                             "differing_bytes",
                             "job_uid",
                             "image_sha256",
                             "drift"}) {
    columns += ", " + t + column;
  }
  return columns;
}

// Builds a job from row `r`, whose job_columns begin at column `at`: 0 for a plain job query, 6 in
// list_radios.
LoggedJob read_job(const Query& q, int r, int at = 0) {
  LoggedJob job;
  job.id = q.integer(r, at + 0);
  job.start.started_at = q.text(r, at + 1);
  job.start.program = q.text(r, at + 4);
  job.start.program_version = q.text(r, at + 5);
  job.start.user = q.text(r, at + 6);
  job.start.host = q.text(r, at + 7);
  job.start.bench_radio = q.optional_integer(r, at + 8);
  job.start.file_path = q.text(r, at + 11);
  job.start.file_sha256_before = q.optional_text(r, at + 12);
  job.start.job_uid = q.text(r, at + 25);
  // finished_at alone decides whether the job has an end; while it is NULL, job.end stays empty
  // and the other end columns are not looked at.
  if (!q.is_null(r, at + 2)) {
    JobEnd end;
    end.finished_at = q.text(r, at + 2);
    end.duration_ms = q.integer(r, at + 3);
    end.com_port = q.optional_integer(r, at + 9);
    end.device = q.text(r, at + 10);
    end.file_sha256_after = q.optional_text(r, at + 13);
    end.model = q.text(r, at + 14);
    end.band = q.text(r, at + 15);
    end.radio_id = q.text(r, at + 16);
    end.backup_path = q.text(r, at + 17);
    end.status = q.text(r, at + 18);
    end.exit_code = static_cast<int>(q.integer(r, at + 19));
    end.message = q.text(r, at + 20);
    end.retries = q.integer(r, at + 21);
    end.read_back = q.text(r, at + 22);
    end.first_difference = q.optional_integer(r, at + 23);
    end.differing_bytes = q.optional_integer(r, at + 24);
    end.image_sha256 = q.text(r, at + 26);
    end.drift = q.text(r, at + 27);
    job.end = std::move(end);
  }
  return job;
}

// The WHERE clause of a filter, its values appended to `values` in order ($1, $2, ...).
std::string filter_clause(const JobFilter& filter, Values& values) {
  std::string clause;
  auto parameter = [&](const std::string& value) {
    values.push_back(value);
    return "$" + std::to_string(values.size());
  };
  auto add = [&](const std::string& condition) {
    clause += clause.empty() ? " WHERE " : " AND ";
    clause += condition;
  };
  if (!filter.radio_id.empty()) add("upper(radio_id) = upper(" + parameter(filter.radio_id) + ")");
  if (!filter.file_path.empty()) add("file_path = " + parameter(filter.file_path));
  if (!filter.since.empty()) add("started_at >= " + parameter(filter.since) + "::timestamptz");
  // A bound names a day, a minute or a second: every start within it is before its end.
  if (!filter.until.empty()) {
    // The start's text is cut to the bound's length before comparing. With a bound of 10
    // characters, a day, a start at 23:59 on that day is cut to the same 10 characters and kept;
    // as a timestamptz the bound would mean midnight and drop it. The one parameter is used twice
    // under the same number.
    const std::string bound = parameter(filter.until);
    add("substr(" + time_text("started_at") + ", 1, length(" + bound + ")) <= " + bound);
  }
  // Unfinished is not looked up as a status: it means that the row has no finished_at, the same
  // test read_job makes.
  if (filter.result == unfinished_result) {
    add("finished_at IS NULL");
  } else if (!filter.result.empty()) {
    add("finished_at IS NOT NULL AND status = " + parameter(filter.result));
  }
  if (!filter.program.empty()) add("program = " + parameter(filter.program));
  return clause;
}

// Any advisory lock number of this system's own: the schema is brought up to date by one
// PC at a time.
constexpr const char* schema_lock = "SELECT pg_advisory_xact_lock(1380994119)";

}  // namespace

// Looks at the prefix alone; whether the rest can be parsed or reached shows only in
// PostgresLog::open.
bool is_postgres_log(const std::string& setting) {
  for (const char* prefix : uri_prefixes) {
    if (setting.rfind(prefix, 0) == 0) return true;
  }
  return setting.rfind(keyword_prefix, 0) == 0;
}

// A step's index is the version it starts from, and the number of steps is the latest version. A
// database that has recorded a version never runs the earlier steps again, so a schema change goes
// in as a new step at the end; an edit to an old one would not reach existing databases.
const std::vector<const char*>& postgres_log_migrations() {
  static const std::vector<const char*> steps{
      // 0 -> 1: the jobs, as in the SQLite log; times are timestamptz.
      "CREATE TABLE jobs ("
      "  id BIGSERIAL PRIMARY KEY,"
      "  started_at TIMESTAMPTZ NOT NULL,"
      "  finished_at TIMESTAMPTZ,"
      "  duration_ms BIGINT,"
      "  program TEXT NOT NULL,"
      "  program_version TEXT NOT NULL,"
      "  \"user\" TEXT,"
      "  host TEXT,"
      "  bench_radio BIGINT,"
      "  com_port BIGINT,"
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
      "  retries BIGINT,"
      "  read_back TEXT,"
      "  first_difference BIGINT,"
      "  differing_bytes BIGINT"
      ")",
      // 1 -> 2: indexes for radiolog's commonest questions: by time, by radio, by file.
      "CREATE INDEX jobs_by_start ON jobs (started_at);"
      "CREATE INDEX jobs_by_radio ON jobs (radio_id);"
      "CREATE INDEX jobs_by_file ON jobs (file_path)",
      // 2 -> 3: the fleet: each row's own id, what the radio holds after the job, a radio
      // that holds something else than its last load; each radio's jobs in time order.
      "ALTER TABLE jobs ADD COLUMN job_uid TEXT UNIQUE;"
      "ALTER TABLE jobs ADD COLUMN image_sha256 TEXT;"
      "ALTER TABLE jobs ADD COLUMN drift TEXT;"
      "CREATE INDEX jobs_by_radio_and_start ON jobs (radio_id, started_at)",
  };
  return steps;
}

// libpq wants PQfinish even after a failed connection attempt; the unique_ptr sees to that on
// every early return of open().
void PostgresLog::Closer::operator()(pg_conn* connection) const {
  PQfinish(connection);
}

PostgresLog::~PostgresLog() = default;

// The schema is checked and updated inside one transaction under an advisory lock. A second PC
// opening the log meanwhile waits at the lock, then reads the version the first one left and has
// nothing more to do. If a step fails, the rollback undoes all of them, so the recorded version
// still matches the tables.
PostgresLog::Opened PostgresLog::open(const std::string& setting) {
  const std::string connection_text = connection_string(setting);
  std::string name = log_name(connection_text);
  // The timeout first: a connection string's own connect_timeout, expanded after it, wins.
  const std::string timeout = std::to_string(postgres_connect_timeout_s);
  // The final 1 in the call below makes libpq expand dbname as a connection string; with 0 the
  // whole text would be taken for a database name.
  const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
  const char* values[] = {timeout.c_str(), "radioprog", connection_text.c_str(), nullptr};
  std::unique_ptr<pg_conn, Closer> connection(PQconnectdbParams(keywords, values, 1));
  // A failed attempt usually still gives a connection object, which holds the reason, so both null
  // and the status are checked.
  if (!connection || PQstatus(connection.get()) != CONNECTION_OK) {
    return {
        {LogStatus::cannot_open, name + " cannot be reached: " + server_message(connection.get())},
        std::nullopt};
  }
  // The server's notices (a table there already, ...) are no message for the technician.
  PQsetNoticeProcessor(
      connection.get(), [](void*, const char*) {}, nullptr);
  // The message is built before the ROLLBACK, because the next command on the connection replaces
  // libpq's error text. Outside a transaction, ROLLBACK only raises a warning, which the notice
  // processor above swallows.
  auto failed = [&](LogStatus status, const std::string& doing) -> Opened {
    const std::string message = name + " " + doing + ": " + server_message(connection.get());
    Query rollback(connection.get(), "ROLLBACK", {});
    return {{status, message}, std::nullopt};
  };
  {
    // A time given without a zone, such as a filter's `since` that is only a day, is read in the
    // session's zone; UTC makes it agree with time_text.
    Query utc(connection.get(), "SET TIME ZONE 'UTC'", {});
    if (!utc.ok()) return failed(LogStatus::cannot_open, "cannot be set up");
  }
  const auto& steps = postgres_log_migrations();
  const auto latest = static_cast<std::int64_t>(steps.size());
  {
    // The lock lasts until the transaction ends, so BEGIN has to come first; COMMIT or ROLLBACK
    // releases it.
    Query begin(connection.get(), "BEGIN", {});
    Query lock(connection.get(), schema_lock, {});
    if (!begin.ok() || !lock.ok()) return failed(LogStatus::cannot_write, "cannot be updated");
  }
  {
    // Created under the lock, as CREATE TABLE IF NOT EXISTS can itself fail when two sessions run
    // it at the same moment.
    Query table(connection.get(),
                "CREATE TABLE IF NOT EXISTS radioprog_schema (version INTEGER NOT NULL)", {});
    if (!table.ok()) return failed(LogStatus::cannot_write, "cannot be updated");
  }
  // max() over an empty table gives one row holding NULL, so a new database stays at version 0 and
  // gets every step.
  std::int64_t version = 0;
  {
    Query current(connection.get(), "SELECT max(version) FROM radioprog_schema", {});
    if (!current.ok()) return failed(LogStatus::cannot_read, "cannot be read");
    if (current.rows() == 1 && !current.is_null(0, 0)) version = current.integer(0, 0);
  }
  if (version > latest) {
    Query rollback(connection.get(), "ROLLBACK", {});
    return {{LogStatus::newer_schema, name + " was written by a later version (schema version " +
                                          std::to_string(version) + "; this one knows up to " +
                                          std::to_string(latest) + ") and is left alone"},
            std::nullopt};
  }
  // With three steps, a database at version 1 runs steps[1] and steps[2] and ends at version 3.
  for (auto step = version; step < latest; ++step) {
    Query migrate(connection.get(), steps[static_cast<std::size_t>(step)], {});
    if (!migrate.ok()) return failed(LogStatus::cannot_write, "cannot be updated");
  }
  // Replacing the row keeps the table to a single version; a database already up to date is not
  // written to.
  if (version < latest) {
    Query clear(connection.get(), "DELETE FROM radioprog_schema", {});
    Query mark(connection.get(), "INSERT INTO radioprog_schema (version) VALUES ($1)",
               {number(latest)});
    if (!clear.ok() || !mark.ok()) return failed(LogStatus::cannot_write, "cannot be updated");
  }
  Query commit(connection.get(), "COMMIT", {});
  if (!commit.ok()) return failed(LogStatus::cannot_write, "cannot be updated");
  return {{}, PostgresLog(std::move(name), std::move(connection))};
}

// The new row has no finished_at and so counts as unfinished until finish_job fills it in. A
// job_uid the caller supplies is kept, so that send_spooled_job can find this row again; without
// one, a new one is made. `id` is set only on success.
LogResult PostgresLog::begin_job(const JobStart& start, std::int64_t& id) {
  Query insert(connection_.get(),
               "INSERT INTO jobs (started_at, program, program_version, \"user\", host, "
               "bench_radio, file_path, file_sha256_before, job_uid) VALUES ($1::timestamptz, $2, "
               "$3, $4, $5, $6, $7, $8, $9) RETURNING id",
               {start.started_at, start.program, start.program_version, text_or_null(start.user),
                text_or_null(start.host), number(start.bench_radio), text_or_null(start.file_path),
                start.file_sha256_before, start.job_uid.empty() ? new_job_uid() : start.job_uid});
  if (!insert.ok() || insert.rows() != 1) {
    return {LogStatus::cannot_write,
            name_ + " cannot be written: " + server_message(connection_.get())};
  }
  id = insert.integer(0, 0);
  return {};
}

LogResult PostgresLog::finish_job(std::int64_t id, const JobEnd& end) {
  Query update(
      connection_.get(),
      "UPDATE jobs SET finished_at = $1::timestamptz, duration_ms = $2, com_port = $3, "
      "device = $4, file_sha256_after = $5, model = $6, band = $7, radio_id = $8, "
      "backup_path = $9, status = $10, exit_code = $11, message = $12, retries = $13, "
      "read_back = $14, first_difference = $15, differing_bytes = $16, image_sha256 = $17, "
      "drift = $18 WHERE id = $19",
      {end.finished_at, number(end.duration_ms), number(end.com_port), text_or_null(end.device),
       end.file_sha256_after, text_or_null(end.model), text_or_null(end.band),
       text_or_null(end.radio_id), text_or_null(end.backup_path), end.status, number(end.exit_code),
       text_or_null(end.message), number(end.retries), text_or_null(end.read_back),
       number(end.first_difference), number(end.differing_bytes), text_or_null(end.image_sha256),
       text_or_null(end.drift), number(id)});
  if (!update.ok()) {
    return {LogStatus::cannot_write,
            name_ + " cannot be written: " + server_message(connection_.get())};
  }
  // An UPDATE that matches no row is no error in SQL, so the count is checked; id is the primary
  // key, so it can only be "0" or "1".
  if (update.affected() != "1") {
    return {LogStatus::cannot_write, name_ + " has no job " + std::to_string(id) + " to complete"};
  }
  return {};
}

// Can be repeated for the same job: job_uid is UNIQUE, so a second sending meets the existing row
// and updates it instead of inserting another. The start columns of an existing row are left as
// they were first written.
LogResult PostgresLog::send_spooled_job(const LoggedJob& job) {
  const JobStart& start = job.start;
  const JobEnd none;
  // An empty JobEnd stands in for a missing one, so that a single value list serves both cases.
  const JobEnd& end = job.end ? *job.end : none;
  const bool ended = job.end.has_value();
  // Turns the members that have no empty state of their own into NULL for an unfinished job. This
  // matters most for finished_at, which decides whether the job reads back as finished.
  auto when_ended = [&](std::optional<std::string> value) -> std::optional<std::string> {
    return ended ? value : std::nullopt;
  };
  // The closing WHERE keeps an unfinished copy from wiping out an end the log already has. The
  // statement then changes no row and still succeeds, so the row count is not checked here as it
  // is in finish_job.
  Query upsert(
      connection_.get(),
      "INSERT INTO jobs (job_uid, started_at, program, program_version, \"user\", host, "
      "bench_radio, file_path, file_sha256_before, finished_at, duration_ms, com_port, device, "
      "file_sha256_after, model, band, radio_id, backup_path, status, exit_code, message, "
      "retries, read_back, first_difference, differing_bytes, image_sha256, drift) VALUES ($1, "
      "$2::timestamptz, $3, $4, $5, $6, $7, $8, $9, $10::timestamptz, $11, $12, $13, $14, $15, "
      "$16, $17, $18, $19, $20, $21, $22, $23, $24, $25, $26, $27) ON CONFLICT (job_uid) DO "
      "UPDATE SET finished_at = EXCLUDED.finished_at, duration_ms = EXCLUDED.duration_ms, "
      "com_port = EXCLUDED.com_port, device = EXCLUDED.device, file_sha256_after = "
      "EXCLUDED.file_sha256_after, model = EXCLUDED.model, band = EXCLUDED.band, radio_id = "
      "EXCLUDED.radio_id, backup_path = EXCLUDED.backup_path, status = EXCLUDED.status, "
      "exit_code = EXCLUDED.exit_code, message = EXCLUDED.message, retries = EXCLUDED.retries, "
      "read_back = EXCLUDED.read_back, first_difference = EXCLUDED.first_difference, "
      "differing_bytes = EXCLUDED.differing_bytes, image_sha256 = EXCLUDED.image_sha256, drift "
      "= EXCLUDED.drift WHERE EXCLUDED.finished_at IS NOT NULL",
      {start.job_uid,
       start.started_at,
       start.program,
       start.program_version,
       text_or_null(start.user),
       text_or_null(start.host),
       number(start.bench_radio),
       text_or_null(start.file_path),
       start.file_sha256_before,
       when_ended(end.finished_at),
       when_ended(number(end.duration_ms)),
       number(end.com_port),
       text_or_null(end.device),
       end.file_sha256_after,
       text_or_null(end.model),
       text_or_null(end.band),
       text_or_null(end.radio_id),
       text_or_null(end.backup_path),
       when_ended(text_or_null(end.status)),
       when_ended(number(end.exit_code)),
       text_or_null(end.message),
       when_ended(number(end.retries)),
       text_or_null(end.read_back),
       number(end.first_difference),
       number(end.differing_bytes),
       text_or_null(end.image_sha256),
       text_or_null(end.drift)});
  if (!upsert.ok()) {
    return {LogStatus::cannot_write,
            name_ + " cannot be written: " + server_message(connection_.get())};
  }
  return {};
}

// Newest first, with id settling equal start times. `jobs` is emptied before the query, so a
// failure leaves it empty.
LogResult PostgresLog::list_jobs(const JobFilter& filter, std::vector<LoggedJob>& jobs) {
  jobs.clear();
  Values values;
  std::string sql = "SELECT " + job_columns() + " FROM jobs" + filter_clause(filter, values) +
                    " ORDER BY started_at DESC, id DESC";
  // The limit's number follows the filter's: after two filter values it is $3.
  if (filter.limit) {
    values.push_back(std::to_string(*filter.limit));
    sql += " LIMIT $" + std::to_string(values.size());
  }
  Query select(connection_.get(), sql, values);
  if (!select.ok()) {
    return {LogStatus::cannot_read,
            name_ + " cannot be read: " + server_message(connection_.get())};
  }
  for (int r = 0; r < select.rows(); ++r)
    jobs.push_back(read_job(select, r));
  return {};
}

LogResult PostgresLog::list_radios(std::vector<RadioSummary>& radios) {
  radios.clear();
  // radios_query receives the job columns under the alias h and this database's time expression.
  // The rows are read as six columns of the radio's own, 0 to 5, then the job's columns from 6 on.
  Query select(connection_.get(), radios_query(job_columns("h"), time_text("p.last_seen")), {});
  if (!select.ok()) {
    return {LogStatus::cannot_read,
            name_ + " cannot be read: " + server_message(connection_.get())};
  }
  for (int r = 0; r < select.rows(); ++r) {
    RadioSummary radio;
    radio.radio_id = select.text(r, 0);
    radio.last_seen = select.text(r, 1);
    radio.jobs = select.integer(r, 2);
    radio.model = select.text(r, 3);
    radio.band = select.text(r, 4);
    // NULL in column 5 means there is no job to read from column 6 on, and `holds` stays empty.
    if (!select.is_null(r, 5)) radio.holds = read_job(select, r, 6);
    radios.push_back(std::move(radio));
  }
  return {};
}

// An id that is not in the log is no error: the result is ok and `job` is empty.
LogResult PostgresLog::find_job(std::int64_t id, std::optional<LoggedJob>& job) {
  job.reset();
  Query select(connection_.get(), "SELECT " + job_columns() + " FROM jobs WHERE id = $1",
               {number(id)});
  if (!select.ok()) {
    return {LogStatus::cannot_read,
            name_ + " cannot be read: " + server_message(connection_.get())};
  }
  if (select.rows() == 1) job = read_job(select, 0);
  return {};
}

LogResult PostgresLog::count_by_day(const JobFilter& filter, std::vector<DayCount>& counts) {
  counts.clear();
  Values values;
  // Days are UTC days, the first 10 characters of the start's text. The word for unfinished jobs
  // is written into the SQL as a literal, so the filter's parameters still begin at $1. GROUP BY
  // and ORDER BY name output columns by position: newest day first, then the largest count, then
  // the result's text.
  const std::string sql = "SELECT substr(" + time_text("started_at") +
                          ", 1, 10), CASE WHEN finished_at IS NULL THEN '" + unfinished_result +
                          "' ELSE status END, count(*) FROM jobs" + filter_clause(filter, values) +
                          " GROUP BY 1, 2 ORDER BY 1 DESC, 3 DESC, 2";
  Query select(connection_.get(), sql, values);
  if (!select.ok()) {
    return {LogStatus::cannot_read,
            name_ + " cannot be read: " + server_message(connection_.get())};
  }
  for (int r = 0; r < select.rows(); ++r) {
    counts.push_back({select.text(r, 0), select.text(r, 1), select.integer(r, 2)});
  }
  return {};
}

}  // namespace radioprog
