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
#include "shoplog/log_location.hpp"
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
  // What the last operation could only do in part (a row kept in a spool), once; then empty.
  virtual std::string take_warning() { return {}; }
  // The cancel token that ends the store's waits for another program from now on.
  virtual void watch(const CancelToken*) {}
  // A check of the store's own pages: ok, or damaged with what was found and the way on.
  virtual LogResult quick_check() { return {}; }
};

// The SQLite log of this PC, as a store.
std::unique_ptr<JobStore> sqlite_job_store(ShopLog log);

struct OpenedStore {
  LogResult result;
  std::unique_ptr<JobStore> store;  // when result is ok
  std::string note = {};            // what the reader should know (opened read-only), or empty
};

// The log a job is recorded in, at `where` (not none or unknown): the SQLite file (made, with
// the user's own folders, when missing), or the shared PostgreSQL log with this PC's spool
// (SpooledLog: opened when the job begins).
OpenedStore open_store_for_jobs(const LogLocation& where);

// The log at `where` to read (radiolog, the web front end): the SQLite file that is there, or the
// PostgreSQL database itself.
OpenedStore open_store_to_read(const LogLocation& where);

}  // namespace radioprog
