// How a run of writeradio or readradio ends: the job's status is its exit code, and for a
// failure the one line for standard error. The two programs share their exit codes.
#pragma once

#include <string>
#include <string_view>

#include "engine/job.hpp"

namespace radioprog {

// "writeradio: <message>", or "writeradio: interrupted by SIGTERM <message>".
std::string run_failure_line(std::string_view program, const JobResult& result,
                             std::string_view signal_name);

// How a run that failed ends, with the stop signal that cancelled it (`signal_number`, 0 when
// none came): the exit code and the line for standard error.
struct RunEnd {
  int exit_code = 0;
  std::string line;
};
RunEnd run_end(std::string_view program, const JobResult& result, int signal_number);

}  // namespace radioprog
