// A job's row in the shop log as a program keeps it: begun when the job starts, before the
// radio is touched, and completed when it ends. The log never stands in the way of the radio:
// a log that cannot be opened or written leaves the job to go on without a record, and
// take_problem() gives the reason once, for the program's one warning (or, when a record is
// required, its refusal before the radio is touched). A row kept in the PC's spool instead of
// the shared log is no problem: take_notice() says so once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shoplog/job_store.hpp"
#include "shoplog/log_location.hpp"
#include "shoplog/shop_log.hpp"

namespace radioprog {

class JobLog {
 public:
  // A job with no record (--no-log).
  JobLog() = default;

  // Opens the log at `where` and begins the job's row.
  static JobLog begin(const LogLocation& where, const JobStart& start);
  // Begins the job's row in a log already open.
  static JobLog begin(std::unique_ptr<JobStore> store, const JobStart& start);
  static JobLog begin(ShopLog log, const JobStart& start);

  // True while the job's row is being kept.
  bool recording() const { return store_ != nullptr; }
  // The row's number, while recording.
  std::int64_t job_id() const { return job_id_; }
  // The log the row is kept in, while recording (for the questions a job asks of its radio).
  JobStore* store() const { return store_.get(); }

  // The cancel token that ends the log's waits from now on (nothing: only the busy time).
  void watch(const CancelToken* cancel) {
    if (store_) store_->watch(cancel);
  }

  // Completes the row (once; later calls do nothing).
  void finish(const JobEnd& end);

  // The last failure was a wait ended by the cancel token.
  bool interrupted() const { return status_ == LogStatus::interrupted; }

  // Why the record could not be kept, the first time it is asked after a failure; then empty.
  std::string take_problem();
  // Where the record went when it could not go where it was meant to; then empty.
  std::string take_notice();

 private:
  std::unique_ptr<JobStore> store_;
  std::int64_t job_id_ = 0;
  std::string problem_;
  std::string notice_;
  LogStatus status_ = LogStatus::ok;
};

}  // namespace radioprog
