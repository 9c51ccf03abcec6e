/*
 * Turns a job's status into the name that logs record and into the exit code of its program, both
 * taken from the one enum, whose values are themselves the codes.
 */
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

int job_exit_code(JobStatus status, int signal_number) {
  // Cancelled by signal 15: 128 + 15 = 143.
  if (status == JobStatus::interrupted) return static_cast<int>(status) + signal_number;
  return static_cast<int>(status);
}

}  // namespace radioprog
