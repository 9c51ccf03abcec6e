#include "shoplog/job_store.hpp"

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

 private:
  ShopLog log_;
};

}  // namespace

std::unique_ptr<JobStore> sqlite_job_store(ShopLog log) {
  return std::make_unique<SqliteStore>(std::move(log));
}

}  // namespace radioprog
