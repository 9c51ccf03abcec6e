// Runs one of the real programs with its standard error (or all its output) on a terminal (a
// pseudo-terminal that the test reads), to see what a technician at a terminal sees: the
// progress display, and a Windows program's console.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/program_run.hpp"

namespace radioprog::testing_support {

// As run_program, but standard error is a terminal: `err` holds what the terminal received
// (its line ends as "\r\n"). Standard output is captured into `out`. The terminal is `columns`
// wide; with 0 it does not say how wide it is.
ProgramRun run_with_terminal_stderr(const std::filesystem::path& program,
                                    const std::vector<std::string>& args,
                                    const std::filesystem::path& work_dir,
                                    const std::map<std::string, std::string>& env = {},
                                    std::chrono::milliseconds limit = std::chrono::seconds(60),
                                    unsigned short columns = 0);

// As run_program, but standard output and standard error are both the terminal: `out` holds
// what the terminal received (for a Windows program under Wine, what Wine's console shows on
// it), and `err` is empty.
ProgramRun run_on_terminal(const std::filesystem::path& program,
                           const std::vector<std::string>& args,
                           const std::filesystem::path& work_dir,
                           const std::map<std::string, std::string>& env = {},
                           std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace radioprog::testing_support
