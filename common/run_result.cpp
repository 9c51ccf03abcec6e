/*
 * Turns a run's status into its exit code and its failure line; only an interrupted run also uses
 * the signal.
 */
#include "run_result.hpp"

namespace radioprog {

int run_exit_code(RunStatus status, int signal_number) {
  if (status == RunStatus::interrupted) return static_cast<int>(status) + signal_number;
  return static_cast<int>(status);
}

std::string run_failure_line(std::string_view program, const RunResult& result,
                             std::string_view signal_name) {
  std::string line = std::string(program) + ": ";
  if (result.status == RunStatus::interrupted) {
    // The message follows directly, so it must read on from the signal name.
    line += "interrupted by " + std::string(signal_name) + " ";
  }
  return line + result.message;
}

}  // namespace radioprog
