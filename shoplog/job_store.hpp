// The shop log's operations, whatever keeps the rows: the SQLite file of one PC (ShopLog) or a
// PostgreSQL database that several PCs share (PostgresLog). Programs and radiolog use a store
// through this interface alone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shoplog/fleet.hpp"
#include "shoplog/shop_log.hpp"

namespace radioprog {

class JobStore {
 public:
  virtual ~JobStore() = default;
  // Writes the row of a job that starts; `id` gets its number.
  virtual LogResult begin_job(const JobStart& start, std::int64_t& id) = 0;
  // Completes the row `id`.
  virtual LogResult finish_job(std::int64_t id, const JobEnd& end) = 0;
  // The jobs that pass `filter`, the latest first.
  virtual LogResult list_jobs(const JobFilter& filter, std::vector<LoggedJob>& jobs) = 0;
  // The job `id`; nothing in `job` when there is none.
  virtual LogResult find_job(std::int64_t id, std::optional<LoggedJob>& job) = 0;
  // Every radio id the log has seen, the latest seen first (fleet.hpp).
  virtual LogResult list_radios(std::vector<RadioSummary>& radios) = 0;
  // How many jobs that pass `filter` started each day with each result, the latest day first.
  virtual LogResult count_by_day(const JobFilter& filter, std::vector<DayCount>& counts) = 0;
  // The log as a message names it: "the shop log /home/a/log.sqlite", "the shop log on
  // db.shop:5432, database radioprog" (never a password).
  virtual std::string name() const = 0;
};

// The SQLite log of this PC, as a store.
std::unique_ptr<JobStore> sqlite_job_store(ShopLog log);

}  // namespace radioprog
