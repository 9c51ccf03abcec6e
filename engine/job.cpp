#include "engine/job.hpp"

namespace radioprog {

const char* job_status_name(JobStatus status) {
  switch (status) {
    case JobStatus::ok:
      return "ok";
    case JobStatus::file_problem:
      return "file_problem";
    case JobStatus::radio_failed:
      return "radio_failed";
    case JobStatus::not_loadable:
      return "not_loadable";
    case JobStatus::download_suspect:
      return "download_suspect";
    case JobStatus::load_differs:
      return "load_differs";
    case JobStatus::interrupted:
      return "interrupted";
  }
  // Reached for a number cast to JobStatus that matches no enumerator.
  return "unknown";
}

const std::vector<std::string>& job_status_names() {
  // Built on the first call; the language makes that initialization thread-safe. A new status must
  // be added here by hand, in exit-code order.
  static const std::vector<std::string> names{job_status_name(JobStatus::ok),
                                              job_status_name(JobStatus::file_problem),
                                              job_status_name(JobStatus::radio_failed),
                                              job_status_name(JobStatus::not_loadable),
                                              job_status_name(JobStatus::download_suspect),
                                              job_status_name(JobStatus::load_differs),
                                              job_status_name(JobStatus::interrupted)};
  return names;
}

std::string nothing_done(const JobRecord& record) {
  if (record.kind == JobKind::read) {
    return record.file.empty() ? "the radio was not read"
                               : "the radio was not read and " + record.file + " was not written";
  }
  return record.file.empty() ? "nothing was loaded"
                             : record.file + " was not changed and nothing was loaded";
}

JobResult start_job(const JobContext& context, const JobRecord& record) {
  if (context.observer != nullptr) {
    if (JobResult started = context.observer->job_started(record); !started.ok()) return started;
  }
  if (context.cancel.cancelled()) {
    return {JobStatus::interrupted, "before it began; " + nothing_done(record)};
  }
  return {};
}

int job_exit_code(JobStatus status, int signal_number) {
  // Cancelled by signal 15: 128 + 15 = 143.
  if (status == JobStatus::interrupted) return static_cast<int>(status) + signal_number;
  return static_cast<int>(status);
}

}  // namespace radioprog
