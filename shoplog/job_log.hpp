// A job's row in the shop log as a program keeps it: begun when the job starts, before the
// radio is touched, and completed when it ends. The log never stands in the way of the radio:
// a log that cannot be opened or written leaves the job to go on without a record, and
// take_problem() gives the reason once, for the program's one warning (or, when a record is
// required, its refusal before the radio is touched).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
  static JobLog begin(ShopLog log, const JobStart& start);

  // True while the job's row is being kept.
  bool recording() const { return log_.has_value(); }
  // The row's number, while recording.
  std::int64_t job_id() const { return job_id_; }

  // The cancel token that ends the log's waits from now on (nothing: only the busy time).
  void watch(const CancelToken* cancel) {
    if (log_) log_->watch(cancel);
  }

  // Completes the row (once; later calls do nothing).
  void finish(const JobEnd& end);

  // The last failure was a wait ended by the cancel token.
  bool interrupted() const { return status_ == LogStatus::interrupted; }

  // Why the record could not be kept, the first time it is asked after a failure; then empty.
  std::string take_problem();

 private:
  std::optional<ShopLog> log_;
  std::int64_t job_id_ = 0;
  std::string problem_;
  LogStatus status_ = LogStatus::ok;
};

}  // namespace radioprog
