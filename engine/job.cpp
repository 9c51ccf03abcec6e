#include "engine/job.hpp"

namespace radioprog {

int job_exit_code(JobStatus status, int signal_number) {
  if (status == JobStatus::interrupted) return static_cast<int>(status) + signal_number;
  return static_cast<int>(status);
}

}  // namespace radioprog
