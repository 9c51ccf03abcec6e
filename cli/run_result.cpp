/*
 * Turns a failed job's result into the exit code and the one line for standard error.
 */
#include "cli/run_result.hpp"

#include "system/stop_signals.hpp"

namespace radioprog {

std::string run_failure_line(std::string_view program, const JobResult& result,
                             std::string_view signal_name) {
  std::string line = std::string(program) + ": ";
  if (result.status == JobStatus::interrupted) {
    // No colon follows the signal's name, so the message has to read on from it.
    line += "interrupted by " + std::string(signal_name) + " ";
  }
  return line + result.message;
}

RunEnd run_end(std::string_view program, const JobResult& result, int signal_number) {
  return {job_exit_code(result.status, signal_number),
          run_failure_line(program, result, stop_signal_name(signal_number))};
}

}  // namespace radioprog
