// The shop log in a PostgreSQL database, for a shop whose PCs share one log: the same rows and
// the same questions as the SQLite log (shop_log.hpp), through libpq. The schema's version is
// kept in the database (table radioprog_schema) and brought up to date when the log is opened,
// one PC at a time; a job's row is begun and completed in one transaction each; times are
// timestamptz. Messages name the server and the database, never a password.
// Nothing here prints or reads the environment (libpq itself reads PGSERVICE, ~/.pgpass and the
// other PG* settings, as every PostgreSQL client does).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shoplog/job_store.hpp"

struct pg_conn;

namespace radioprog {

// A log setting that names a PostgreSQL database: a "postgresql://" or "postgres://" URI.
// (A key=value connection string is named with a "postgresql:" prefix too:
// "postgresql:service=shop".)
bool is_postgres_log(const std::string& setting);

// How long a job waits to reach the server before it goes on without it (seconds), unless the
// connection string says otherwise.
inline constexpr int postgres_connect_timeout_s = 10;

class PostgresLog : public JobStore {
 public:
  struct Opened;
  // Connects to the database the setting names and brings its schema up to date.
  static Opened open(const std::string& setting);

  PostgresLog(PostgresLog&&) noexcept = default;
  PostgresLog& operator=(PostgresLog&&) noexcept = default;
  ~PostgresLog() override;

  LogResult begin_job(const JobStart& start, std::int64_t& id) override;
  LogResult finish_job(std::int64_t id, const JobEnd& end) override;
  LogResult list_jobs(const JobFilter& filter, std::vector<LoggedJob>& jobs) override;
  LogResult find_job(std::int64_t id, std::optional<LoggedJob>& job) override;
  LogResult list_radios(std::vector<RadioSummary>& radios) override;
  LogResult count_by_day(const JobFilter& filter, std::vector<DayCount>& counts) override;
  std::string name() const override { return name_; }

  // Writes a whole row that a PC kept in its spool, known by its job_uid: inserted when the log
  // has no row of that id, else completed with the spooled row's end (a job whose row was begun
  // here and whose end could only be kept on the PC). Never a row twice.
  LogResult send_spooled_job(const LoggedJob& job);

 private:
  struct Closer {
    void operator()(pg_conn* connection) const;
  };
  PostgresLog(std::string name, std::unique_ptr<pg_conn, Closer> connection)
      : name_(std::move(name)), connection_(std::move(connection)) {}

  std::string name_;
  std::unique_ptr<pg_conn, Closer> connection_;
};

struct PostgresLog::Opened {
  LogResult result;
  std::optional<PostgresLog> log;  // when result is ok
};

// The schema's steps in PostgreSQL: step k (from 0) brings a database of version k to k + 1.
const std::vector<const char*>& postgres_log_migrations();

}  // namespace radioprog
