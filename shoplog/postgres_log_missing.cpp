// A build without libpq: a log setting that names a PostgreSQL database is refused, with the
// reason.
#include "shoplog/postgres_log.hpp"

namespace radioprog {

// Accepts the same prefixes as the build with libpq, so a caller can still tell a database setting
// from a file name.
bool is_postgres_log(const std::string& setting) {
  return setting.rfind("postgresql://", 0) == 0 || setting.rfind("postgres://", 0) == 0 ||
         setting.rfind("postgresql:", 0) == 0;
}

// With no steps, the latest schema version this build knows is 0.
const std::vector<const char*>& postgres_log_migrations() {
  static const std::vector<const char*> none;
  return none;
}

// Has nothing to close, since open() makes no connection in this build.
void PostgresLog::Closer::operator()(pg_conn*) const {}

PostgresLog::~PostgresLog() = default;

// Hands out no log whatever the setting, so the methods below are here to complete the class
// rather than to do work.
PostgresLog::Opened PostgresLog::open(const std::string&) {
  return {{LogStatus::cannot_open,
           "this build of the programs has no PostgreSQL shop log (it was built without libpq)"},
          std::nullopt};
}

// Like the methods after it, reports failure and leaves its output argument untouched.
LogResult PostgresLog::begin_job(const JobStart&, std::int64_t&) {
  return {LogStatus::cannot_write, name_};
}
LogResult PostgresLog::finish_job(std::int64_t, const JobEnd&) {
  return {LogStatus::cannot_write, name_};
}
LogResult PostgresLog::send_spooled_job(const LoggedJob&) {
  return {LogStatus::cannot_write, name_};
}
LogResult PostgresLog::list_jobs(const JobFilter&, std::vector<LoggedJob>&) {
  return {LogStatus::cannot_read, name_};
}
LogResult PostgresLog::find_job(std::int64_t, std::optional<LoggedJob>&) {
  return {LogStatus::cannot_read, name_};
}
LogResult PostgresLog::list_radios(std::vector<RadioSummary>&) {
  return {LogStatus::cannot_read, name_};
}
LogResult PostgresLog::count_by_day(const JobFilter&, std::vector<DayCount>&) {
  return {LogStatus::cannot_read, name_};
}

}  // namespace radioprog
