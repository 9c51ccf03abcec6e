/*
 * Carries one job through the shop log: a begin overload records its start, and finish records its
 * end. The overloads narrow down to the one that takes a store, and that store is held only
 * between a successful begin and finish. Failures are not thrown here but kept as text and status
 * for the caller to collect.
 */
#include "shoplog/job_log.hpp"

namespace radioprog {

JobLog JobLog::begin(const LogLocation& where, const JobStart& start) {
  JobLog job;
  switch (where.kind) {
    case LogLocation::Kind::none:
      return job;
    case LogLocation::Kind::unknown:
      job.problem_ = where.problem;
      return job;
    case LogLocation::Kind::named:
    case LogLocation::Kind::per_user:
    case LogLocation::Kind::server:
      break;
  }
  auto opened = open_store_for_jobs(where);
  if (!opened.result.ok()) {
    job.problem_ = opened.result.message;
    job.status_ = opened.result.status;
    return job;
  }
  return begin(std::move(opened.store), start);
}

JobLog JobLog::begin(ShopLog log, const JobStart& start) {
  return begin(sqlite_job_store(std::move(log)), start);
}

JobLog JobLog::begin(std::unique_ptr<JobStore> store, const JobStart& start) {
  JobLog job;
  const auto begun = store->begin_job(start, job.job_id_);
  job.notice_ = store->take_warning();
  if (!begun.ok()) {
    job.problem_ = begun.message;
    // A failed begin reports its problem alone, without the store's warning beside it.
    job.notice_.clear();
    job.status_ = begun.status;
    return job;
  }
  job.store_ = std::move(store);
  return job;
}

// Without a store, after a failed begin or an earlier finish, this does nothing. The store is
// released even when recording the end fails, so a second call cannot retry.
void JobLog::finish(const JobEnd& end) {
  if (!store_) return;
  if (const auto finished = store_->finish_job(job_id_, end); !finished.ok()) {
    problem_ = finished.message;
    status_ = finished.status;
  }
  // An empty warning must not wipe out a notice from begin that nobody has taken yet.
  if (auto notice = store_->take_warning(); !notice.empty()) notice_ = std::move(notice);
  store_.reset();
}

std::string JobLog::take_problem() {
  std::string problem;
  problem.swap(problem_);
  return problem;
}

std::string JobLog::take_notice() {
  std::string notice;
  notice.swap(notice_);
  return notice;
}

}  // namespace radioprog
