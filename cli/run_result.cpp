#include "cli/run_result.hpp"

#include "system/stop_signals.hpp"

namespace radioprog {

int run_exit_code(RunStatus status, int signal_number) {
  if (status == RunStatus::interrupted) return static_cast<int>(status) + signal_number;
  return static_cast<int>(status);
}

std::string run_failure_line(std::string_view program, const RunResult& result,
                             std::string_view signal_name) {
  std::string line = std::string(program) + ": ";
  if (result.status == RunStatus::interrupted) {
    line += "interrupted by " + std::string(signal_name) + " ";
  }
  return line + result.message;
}

RunEnd run_end(std::string_view program, const RunResult& result) {
  const int signal_number = stop_signal();
  return {run_exit_code(result.status, signal_number),
          run_failure_line(program, result, stop_signal_name(signal_number))};
}

}  // namespace radioprog
