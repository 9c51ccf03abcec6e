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
      break;
  }
  auto opened = ShopLog::open(where.path, where.kind == LogLocation::Kind::per_user);
  if (!opened.result.ok()) {
    job.problem_ = opened.result.message;
    job.status_ = opened.result.status;
    return job;
  }
  return begin(std::move(*opened.log), start);
}

JobLog JobLog::begin(ShopLog log, const JobStart& start) {
  JobLog job;
  if (const auto begun = log.begin_job(start, job.job_id_); !begun.ok()) {
    job.problem_ = begun.message;
    job.status_ = begun.status;
    return job;
  }
  job.log_ = std::move(log);
  return job;
}

void JobLog::finish(const JobEnd& end) {
  if (!log_) return;
  if (const auto finished = log_->finish_job(job_id_, end); !finished.ok()) {
    problem_ = finished.message;
    status_ = finished.status;
  }
  log_.reset();
}

std::string JobLog::take_problem() {
  std::string problem;
  problem.swap(problem_);
  return problem;
}

}  // namespace radioprog
