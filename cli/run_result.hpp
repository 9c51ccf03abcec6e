// How a run of writeradio or readradio ends: a status that is also its exit code, and for a
// failure the one line for standard error. The two programs share their exit codes.
#pragma once

#include <string>
#include <string_view>

#include "system/result.hpp"

namespace radioprog {

enum class RunStatus {
  ok = 0,
  file_problem = 1,      // a file cannot be opened, read or written
  radio_failed = 2,      // the radio or its serial port did not answer, or stopped answering
  not_loadable = 3,      // the Personality file is not one the radio can take (or not its model)
  download_suspect = 4,  // what the radio sent did not check out
  load_differs = 5,      // the radio does not hold what was loaded
  interrupted = 128,     // stopped by a signal; the exit code is 128 + the signal's number
};

// For interrupted, `message` says what was interrupted and in what state the file and the radio
// are: "while loading the radio on COM1 (/dev/ttyS0); ...".
using RunResult = Result<RunStatus>;

// The exit code of a run that ended with `status`; `signal_number` is the stop signal's.
int run_exit_code(RunStatus status, int signal_number);

// "writeradio: <message>", or "writeradio: interrupted by SIGTERM <message>".
std::string run_failure_line(std::string_view program, const RunResult& result,
                             std::string_view signal_name);

// How a run that failed ends, with the stop signal that came (if one did): the exit code and
// the line for standard error.
struct RunEnd {
  int exit_code = 0;
  std::string line;
};
RunEnd run_end(std::string_view program, const RunResult& result);

}  // namespace radioprog
