/*
 * Chooses the store behind a LogLocation and hands it out as a JobStore, so callers need not know
 * which database keeps the rows. Opening to record and opening to read take different paths: a job
 * on a server gets a SpooledLog, while a reader gets the PostgreSQL log itself. A SQLite log is
 * moved into SqliteStore, which owns it and forwards each call. When an opening fails, the result
 * says why and the store is null.
 */
#include "shoplog/job_store.hpp"

#include "shoplog/postgres_log.hpp"
#include "shoplog/spooled_log.hpp"
#include "system/program_platform.hpp"

namespace radioprog {

namespace {

// The SQLite log of this PC, as a store.
class SqliteStore : public JobStore {
 public:
  explicit SqliteStore(ShopLog log) : log_(std::move(log)) {}
  LogResult begin_job(const JobStart& start, std::int64_t& id) override {
    return log_.begin_job(start, id);
  }
  LogResult finish_job(std::int64_t id, const JobEnd& end) override {
    return log_.finish_job(id, end);
  }
  LogResult list_jobs(const JobFilter& filter, std::vector<LoggedJob>& jobs) override {
    return log_.list_jobs(filter, jobs);
  }
  LogResult find_job(std::int64_t id, std::optional<LoggedJob>& job) override {
    return log_.find_job(id, job);
  }
  LogResult list_radios(std::vector<RadioSummary>& radios) override {
    return log_.list_radios(radios);
  }
  LogResult count_by_day(const JobFilter& filter, std::vector<DayCount>& counts) override {
    return log_.count_by_day(filter, counts);
  }
  std::string name() const override { return "the shop log " + path_to_utf8(log_.path()); }
  void watch(const CancelToken* cancel) override { log_.watch(cancel); }
  LogResult quick_check() override { return log_.quick_check(); }

 private:
  ShopLog log_;
};

}  // namespace

std::unique_ptr<JobStore> sqlite_job_store(ShopLog log) {
  return std::make_unique<SqliteStore>(std::move(log));
}

OpenedStore open_store_for_jobs(const LogLocation& where) {
  // This branch returns an ok result without trying the server, so a server that cannot be reached
  // shows up later, from the store's own calls.
  if (where.kind == LogLocation::Kind::server) {
    return {{}, std::make_unique<SpooledLog>(where.connection, where.path)};
  }
  // Folders may be made for the per-user log alone; a named path in a missing folder fails, so a
  // mistyped name does not create folders.
  auto opened = ShopLog::open(where.path, where.kind == LogLocation::Kind::per_user);
  if (!opened.result.ok()) return {opened.result, nullptr};
  return {{}, sqlite_job_store(std::move(*opened.log))};
}

OpenedStore open_store_to_read(const LogLocation& where) {
  if (where.kind == LogLocation::Kind::server) {
    auto opened = PostgresLog::open(where.connection);
    if (!opened.result.ok()) return {opened.result, nullptr};
    return {{}, std::make_unique<PostgresLog>(std::move(*opened.log))};
  }
  auto opened = ShopLog::open_existing(where.path);
  if (!opened.result.ok()) return {opened.result, nullptr};
  return {{}, sqlite_job_store(std::move(*opened.log)), opened.note};
}

}  // namespace radioprog
